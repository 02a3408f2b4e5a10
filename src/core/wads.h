// WAD archive access: the open WAD files, the master directory that layers patch entries over the main
// WAD's, the listings, and the commands that build WAD files and move single entries in and out of them.
#pragma once

#include <cstdint>
#include <cstdio>

#include "vor.h"

struct WadFileInfo;
struct Directory;
typedef WadFileInfo *WadPtr;
typedef Directory *DirPtr;

// One directory entry, the same 16 bytes as on disk (filled field by field, never copied as a block).
#pragma pack(push, 1)
struct Directory {
    int32_t start; // file offset of the entry's data
    int32_t size;  // length of the data in bytes
    char name[8];  // zero-padded; 8 characters have no terminator
};
#pragma pack(pop)
static_assert(sizeof(Directory) == 16, "directory entries are 16 bytes");

// One open WAD file.
struct WadFileInfo {
    WadPtr next;
    const char *filename; // the caller's string, not owned
    FILE *fileinfo;
    char type[4]; // "IWAD" or "PWAD", no terminator
    int32_t dirsize;
    int32_t dirstart;
    DirPtr directory; // dirsize entries, owned
    int64_t filesize; // length of the file when it was opened: every entry lies within it
    char *iobuffer;   // the stream's buffer, owned
};

// One node of the master directory: the file that supplies this entry now, and its entry there.
struct MasterDirectory {
    MDirPtr next;
    WadPtr wadfile;
    Directory dir;
};

// Setting: the main WAD file name.
extern const char *MainWad;
extern WadPtr WadFileList; // the open files; the first is the main WAD
extern MDirPtr MasterDir;  // every entry in the main WAD's order, patch additions at the end

// ---- WAD files and the master directory ---------------------------------------------------------------

// Prints the loading line, opens the main WAD (fatal unless it is an IWAD, and for anything but a regular
// file) and builds MasterDir from it. Names and messages are printed with control bytes escaped.
void OpenMainWad(const char *filename);
// Layers a patch WAD over MasterDir: a level replaces the level in place, other entries replace the
// first of their name or are appended. A file that does not exist, or that is no readable regular file (a
// directory, a FIFO), is skipped with a warning that says which.
void OpenPatchWad(const char *filename);
// Closes every file and empties both lists (also the reset for tests).
void CloseWadFiles();
// Closes every open file that no master node refers to.
void CloseUnusedWadFiles();
// Opens filename (or reopens the patch record of that name) and reads its whole directory. Every size and
// offset is checked against the file; anything out of bounds is fatal with a message naming the file.
WadPtr BasicWadOpen(const char *filename);
// Reads exactly size bytes at the file's position (fatal on a short read or a request of 64 KB or more).
void BasicWadRead(WadPtr wadfile, void *addr, int32_t size);
// Sets the file's position to offset from its start (fatal on failure).
void BasicWadSeek(WadPtr wadfile, int32_t offset);
// The first node at or after from whose name equals name over at most 8 characters (case-sensitive).
MDirPtr FindMasterDir(MDirPtr from, const char *name);
// Listings of the master directory and of one file's directory; on standard output they pause every
// screenful and stop at Q.
void ListMasterDirectory(FILE *file);
void ListFileDirectory(FILE *file, WadPtr wad);

// True when name is a level marker of the current game: exactly four characters of the form E?M?, or in a
// MAPxx game five of the form MAPnn.
Bool IsLevelMarker(const char *name);

// The one-key read of the listing and dump pauses. Tests replace it to script the keys; it answers -1
// when there is no terminal, and the listing goes on.
extern int (*ListingGetKey)();

// ---- WAD building and entry transfer --------------------------------------------------------------------

// Writes a new main WAD (patchonly 0) or a patch WAD of every entry not from the main WAD (patchonly 1)
// to filename, atomically: a failure leaves any earlier file of that name untouched. A file that cannot be
// created is reported on standard output ("[unable to open file ...]") and nothing is written.
void BuildNewMainWad(const char *filename, Bool patchonly);
// Writes size bytes from addr in pieces of at most 32 KB; fatal on a short write.
void WriteBytes(FILE *file, const void *addr, int32_t size);
// Copies size bytes from source's position to dest through one 32 KB buffer; fatal on a short read/write.
// A read failure names sourcename, or the open WAD file whose stream source is.
void CopyBytes(FILE *dest, FILE *source, int32_t size, const char *sourcename = nullptr);
// True when filename can be opened for reading.
Bool Exists(const char *filename);
// The first master node whose name equals entryname ignoring case, over at most 8 characters, or none.
MDirPtr FindMasterEntry(const char *entryname);
// Hex dump of every master entry named entryname (ignoring case); pauses on standard output.
void DumpDirectoryEntry(FILE *file, const char *entryname);
// Writes the first entry named entryname as a one-entry patch WAD. When there is none, prints
// "[Entry not in master directory]", writes nothing and answers FALSE, so the caller keeps no file.
Bool SaveDirectoryEntry(FILE *file, const char *entryname);
// Writes the data of the first entry named entryname; when there is none, as SaveDirectoryEntry.
Bool SaveEntryToRawFile(FILE *file, const char *entryname);
// Writes the whole raw file as a one-entry patch WAD whose entry is named entryname (cut to 8 characters).
// rawname, the raw file's name, is what a read failure names.
void SaveEntryFromRawFile(FILE *file, FILE *raw, const char *entryname, const char *rawname = nullptr);
