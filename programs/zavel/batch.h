#pragma once
// What the commands that take a whole folder share: finding its model files and Bundles, and
// working through them on several threads with a progress line on a terminal.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// What to do with a folder under DIR that cannot be listed.
enum class Unlistable { Fail, Skip };

// Every regular file under dir (following links) whose extension makes it a model file or a
// Bundle, sorted. False with "DIR: cannot list: REASON".
bool findModelFiles(const std::filesystem::path& dir, Unlistable unlistable, std::vector<std::filesystem::path>& files,
                    std::string& error);

// Items 0 to count - 1, each handed once to one of up to `threads` workers (no more than there are
// items). startWorker runs on each worker's thread and gives the function that does one item (so a
// worker can hold what it needs for all its items, such as an OpenGL context). On a terminal,
// standard error shows "[done/count] name(i)" as items finish, cleared at the end.
using ItemWork = std::function<void(size_t item)>;
void runOnWorkers(size_t count, size_t threads, const std::function<ItemWork()>& startWorker,
                  const std::function<std::string(size_t item)>& name);
