#pragma once
// The ways the stub's output makes a file at a path, in the order it tries
// them, kept apart from the calls that carry them out so that the fallbacks
// can be tested against Windows' rules, which Wine does not follow here.

enum class FileCreation {
  // A new file: the working folder starts empty, and making a file costs
  // less than replacing one.
  kNew,
  // Replacing the file of that name (an archive that names a file twice).
  kReplace,
  // Emptying that file where it stands: Windows refuses to replace a hidden
  // or system file with a plain one, but lets it be emptied and rewritten.
  kEmptyExisting,
};

// Tries `attempt(way)` for each way in turn until one succeeds; false when none does.
template <class Attempt>
bool CreateInTurn(Attempt&& attempt) {
  for (FileCreation way : {FileCreation::kNew, FileCreation::kReplace, FileCreation::kEmptyExisting}) {
    if (attempt(way)) return true;
  }
  return false;
}
