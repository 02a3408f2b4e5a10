// The level being edited: loading it from the open WAD files, forgetting it, and the texture name lists.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "vor.h"

// Set by ReadLevelData when the old node lumps do not fit the level as loaded: a Vertex that no LineDef
// uses stood before a used one, so the load renumbered the Vertices, or the level has LineDefs but no Segs
// or SSectors at all. The level must not be saved without a rebuild.
extern Bool LevelRenumbered;
// While a save's node build runs, the number of Vertices of the level itself (the build appends its split
// points after them); -1 otherwise.
extern int BuildVertexBase;

// Reads level E{episode}M{mission} from the master directory into the level globals and sets Level.
// Vertices that no LineDef uses are dropped. A missing level, a LineDef or SideDef naming an object that
// does not exist, and any read failure end the program through ProgError.
void ReadLevelData(int episode, int mission);
// Empties the five level arrays, reading back and deleting any that are out on disk. Accepts a partly
// loaded level.
void ForgetLevelData();
// The sorted wall texture names of TEXTURE1 and TEXTURE2, "-" first. Sizes and offsets are checked
// against the lumps; a bad one is fatal.
void ReadWTextureNames();
void ForgetWTextureNames();
// The sorted names of the entries between F1_START/F1_END and F2_START/F2_END, or between F_START and
// F_END when there are neither F1_START nor F2_START.
void ReadFTextureNames();
void ForgetFTextureNames();
// qsort ordering of two entries of a name list (char * each): byte by byte, case-sensitive.
int SortTextures(const void *a, const void *b);
// Tests: releases the level and both name lists without touching any file and clears every level global.
void ResetLevels();

// ---- Level saving ---------------------------------------------------------------------------------
struct Node;

// Writes the level being edited (Level and the five arrays) into the patch WAD outfile, atomically, then
// opens that file as a patch. A new file holds the level alone. An existing patch WAD keeps every other
// entry byte for byte in its order: the level's marker and lumps are replaced where they stand, or the level
// goes after the file's last level (at the end when it has none). A main WAD, an IWAD or any file that is
// not a patch WAD is never written. An open WAD that reads from outfile is moved aside to its backup name
// (BackupFileName) only once the new file is completely written and synced, and keeps reading from there.
// Rebuilds the node data, REJECT and BLOCKMAP when the geometry changed (asking first unless Expert), else
// copies them from the source. Returns FALSE, with the user told why, every flag left as it was and the
// earlier file in place under its own name, when the save is refused, cancelled or fails (a full disk, a
// read error, a failed rename); node data that cannot be represented is never written: the level is then
// saved with its old node data if the user agrees, and answering no cancels the save.
Bool SaveLevelData(const char *outfile);
// The name of lump number lump (0 to 9) of a level in the order the saver writes them: THINGS, LINEDEFS,
// SIDEDEFS, VERTEXES, SEGS, SSECTORS, NODES, SECTORS, REJECT, BLOCKMAP; null for any other number.
const char *LevelLumpName(int lump);
// Rebuilds the node data, REJECT and BLOCKMAP of the level being edited and puts its ten lumps, in that
// order, into lumps: the same bytes SaveLevelData writes for the level after a geometry change. Nothing is
// asked or shown; the split points are dropped again, so the level is left as it was. Returns FALSE with
// *why set, lumps untouched, when the node data cannot be represented.
Bool BuildLevelLumps(std::vector<uint8_t> lumps[10], const char **why);
// Writes the level being edited into outfile as SaveLevelData does, always with freshly built node data,
// REJECT and BLOCKMAP, and without touching the editing state: the change flags, the open WAD files and
// the master directory stay as they are (the file is not opened as a patch). For a throwaway file such as
// the one a test play runs. Returns FALSE, the user told why, when the file cannot be written.
Bool SaveLevelCopy(const char *outfile);
// Writes the tree under node to file in post-order (right subtree, left subtree, the Node), numbering the
// Nodes from NumNodes on.
void SaveNodes(FILE *file, Node *node);
// Releases the tree under node.
void ForgetNodes(Node *node);
// The backup name for an open WAD file name: the part from the last "." on becomes ".BAK" (appended when
// there is no "."). When an open WAD still reads from that name, the first of name.BA1, name.BA2, ... that
// no open WAD uses and no file on disk has, so a file still in use is never replaced. out holds outsize
// bytes.
void BackupFileName(const char *name, char *out, int outsize);
