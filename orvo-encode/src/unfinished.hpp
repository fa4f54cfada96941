#pragma once
// What the export's hidden file and the writers' scratch folders share: their
// names (".orvo-" + what makes it + "-" + six letters or digits + "." + the
// name of what it becomes), the lock each holds while its run lives, the
// removal of the unlocked ones a killed run left, and the list of this
// process's unfinished ones that a stop signal removes.

#include "orvo_encode/error.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace orvo::encode::unfinished {

// ".orvo-" + maker + "-" + six random letters or digits + "." + name.
std::expected<std::string, Error> new_name(std::string_view maker, std::string_view name);

// Removes the entries of the open folder `folder` named as new_name names them
// for `maker` and `name` that no live run holds locked: regular files, or (with
// `folders`) folders of the user's that nobody else may enter, with all they
// hold. Anything else of that name, and every failure, leaves the entry alone.
void remove_leftovers(int folder, std::string_view maker, std::string_view name, bool folders);

// Counts the path as unfinished: a stop signal removes it from now on. False
// when the process was already told to stop (the caller then removes it).
bool remember(const std::string& path, bool folder);
// Takes the path off the list; false when a stop already removed it.
bool forget(const std::string& path);
// Whether the process was told to stop.
bool abandoned();

// Removes everything the open folder holds, without following a link. Safe in
// a signal handler (system calls only).
void empty_folder(int folder);

// Removes every remembered file and folder, and makes remember() refuse from
// then on. Safe in a signal handler.
void abandon_all();

}  // namespace orvo::encode::unfinished
