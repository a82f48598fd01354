# Writes the man page of one program from its --help text (and, for zavel, the --help text of each
# command), so the page says what the program says.
#   cmake -DPROGRAM=path -DNAME=name -DSUMMARY=text -DVERSION=x.y [-DCOMMANDS=a,b|usage] -DOUT=file -P man_page.cmake
# COMMANDS=usage takes the commands from the usage lines of --help, in their order (all but help),
# so a command added to the program is on its page with no change here.

cmake_policy(SET CMP0054 NEW)  # "usage" below is a word, not the variable of that name

function(run_help output)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "man page of ${NAME}: `${ARGN}` failed (${status})")
  endif()
  set(${output} "${text}" PARENT_SCOPE)
endfunction()

# Text shown as it is (no filling), with the characters roff would take as requests escaped.
function(roff_literal output text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")  # a minus, not a hyphen: options stay copyable
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${output} ".nf\n${text}.fi\n" PARENT_SCOPE)
endfunction()

run_help(help "${PROGRAM}" --help)
# The usage lines open the text: "usage: ..." and the forms and wrapped lines indented under it
# (by three spaces or more; the overview after zavel's forms is indented by two and describes).
string(REGEX MATCH "^usage: [^\n]*\n(   +[^\n]*\n)*" usage "${help}")
string(LENGTH "${usage}" usage_length)
string(SUBSTRING "${help}" ${usage_length} -1 description)
string(REGEX REPLACE "(^|\n)usage: " "\\1" usage "${usage}")
string(REGEX REPLACE "(^|\n)       " "\\1" usage "${usage}")

string(TOUPPER "${NAME}" title)
roff_literal(synopsis "${usage}")
roff_literal(body "${description}")
set(page ".TH ${title} 1 \"\" \"zavel ${VERSION}\" \"User Commands\"\n.SH NAME\n${NAME} \\- ${SUMMARY}\n")
string(APPEND page ".SH SYNOPSIS\n${synopsis}.SH DESCRIPTION\n${body}")
set(command_list)
if(COMMANDS STREQUAL "usage")
  string(REGEX MATCHALL "(^|\n)(usage: |       )${NAME} [a-z]+" forms "${help}")
  foreach(form ${forms})
    string(REGEX REPLACE ".* ([a-z]+)$" "\\1" command "${form}")
    if(NOT command STREQUAL "help")
      list(APPEND command_list ${command})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES command_list)
else()
  string(REPLACE "," ";" command_list "${COMMANDS}")
endif()
foreach(command ${command_list})
  run_help(command_help "${PROGRAM}" help ${command})
  string(TOUPPER "${NAME} ${command}" heading)
  roff_literal(command_body "${command_help}")
  string(APPEND page ".SH \"${heading}\"\n${command_body}")
endforeach()
string(APPEND page ".SH SEE ALSO\nzaveldumper(1), zavelviewer(1), zavel(1), zavelsample(1), zavelmkimage(1)\n")
file(WRITE "${OUT}" "${page}")
