/*
 * Loads a model together with the bytes behind it, and reads the three words of --pose into a
 * PoseChoice.
 */
#include "programs/zavel/model_input.h"

#include <cstdint>
#include <span>

bool loadModelInput(const std::string& path, ModelInput& input, std::string& error) {
  // The file comes first because the model points into its buffer. When reading fails the loader
  // is not run, and error keeps the reader's message.
  return readInputFile(path, input.file, error) && loadInputModel(input.file, input.model, error);
}

void declarePoseOption(CommandLine& cli, const std::string& description, PoseChoice& pose) {
  // The callback keeps a reference to pose and runs during the parse, so pose has to live until
  // then.
  cli.option("--pose", "SET ANIM TICKS", description, 3, "--pose takes SET ANIM TICKS",
             [&pose](std::span<const std::string> v, std::string& problem) {
               int set = 0, animation = 0;
               int64_t ticks = 0;
               if (!parseNumber(v[0], -1, 3, set)) {
                 problem = "--pose SET must be -1 (bind pose) or 0 to 3, not " + v[0];
                 return false;
               }
               if (!parseNumber(v[1], 0, 65535, animation)) {
                 problem = "--pose ANIM must be 0 to 65535, not " + v[1];
                 return false;
               }
               if (!parseNumber(v[2], int64_t{0}, INT64_MAX, ticks)) {
                 // Tells a number that is too large from a word that is no count:
                 // 99999999999999999999 is all digits, while -5 and 1x are not.
                 const bool digits = !v[2].empty() && v[2].find_first_not_of("0123456789") == std::string::npos;
                 problem = digits ? "--pose TICKS too large: at most " + std::to_string(INT64_MAX) + ", not " + v[2]
                                  : "--pose TICKS must be 0 or more, not " + v[2];
                 return false;
               }
               // Set after all three words pass, so a refused --pose leaves pose unchanged.
               pose = {true, set, animation, ticks};
               return true;
             });
}
