#pragma once
// Unpacking the entries of a ZIP archive into a folder.

#include "unpack/archive_file.h"
#include "unpack/unpack_output.h"

// Only the first kEntryNameLimit bytes of an entry's stored name are used in
// a flat unpacking; with folders, a name may be as long as ZIP holds one.
inline constexpr unsigned kEntryNameLimit = 100;
inline constexpr unsigned kLongestEntryName = 65535;

// Told the entry name (valid only during the call) and the share of the
// archive's entries dealt with so far, 0.0 to 100.0. The result is ignored.
using ProgressCallback = int (*)(const char* name, float percent);

// Unpack modes.
inline constexpr int UnpackFlat = 0;  // every file straight into the destination
// Files in the folders their names give, each component made as it is
// written, below folders the routine made itself; a name that lands where
// another's file or folder stands is passed over.
inline constexpr int UnpackWithFolders = 1;

// Registers the callback every UnpackArchive call reports to (null: none). Returns 0.
int SetOverallProgressCallback(ProgressCallback callback);

// Called before each entry and between the chunks of an entry, so that the
// caller can keep its window answering while one large entry unpacks. False
// stops the unpacking at once: the file being written is removed, and no
// other is written.
using ChunkCallback = bool (*)();

// Registers the callback every UnpackArchive call makes between chunks (null: none).
void SetChunkCallback(ChunkCallback callback);

// Unpacks the entries of the archive in `file` (within its signed bytes, see
// BytesBeforeCertificateTable) whose file part matches `pattern` ("" for "*.*") into
// `destination`, through `output`. Every entry is checked for its declared size
// and CRC-32; one that fails leaves no file. An archive whose entries share
// their data is refused whole (see EntriesHaveSeparateData). An entry's name
// is UTF-8 where its flags say so or an Info-ZIP Unicode Path field carries it
// for the stored name, and a name that is no UTF-8 as the standard has it is
// passed over; other names are in the ANSI code page. Returns the count of
// files written.
int UnpackArchiveTo(UnpackOutput& output, ArchiveFile& file, const char* pattern, const char* destination,
                    int mode);

// Whether every entry of the archive in `file` has bytes of its own, as the
// unpack routine finds them: no two entries' local records (local header,
// name, extra field and data) overlap, and none runs into the central
// directory. False too for an archive that does not open.
bool EntriesHaveSeparateData(ArchiveFile& file);

// UnpackArchiveTo with the platform's own file output (Windows only).
int UnpackArchive(ArchiveFile& file, const char* pattern, const char* destination, int mode);
// The same from the file at `archive_path`, opened by its wide path.
int UnpackArchive(const char* archive_path, const char* pattern, const char* destination, int mode);
