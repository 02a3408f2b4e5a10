// Node builder: cuts the level's sides into Segs, chooses partition lines and builds the Node tree and the
// SSectors that the game needs. Works on the level globals only, with or without a window.
#pragma once

#include <cstdint>

#include "vor.h"

struct Seg;
struct SSector;
struct Node;
typedef Seg *SEPtr;
typedef SSector *SSPtr;
typedef Node *NPtr;

// One piece of one side of a LineDef, in a singly linked list.
struct Seg {
    SEPtr next;
    int16_t start, end; // Vertex numbers; the Seg runs from start to end
    uint16_t angle;     // binary angle of the Seg's direction
    int16_t linedef;
    int16_t flip;  // 0: runs with the LineDef (first side); 1: against it (second side)
    uint16_t dist; // distance from the start of its LineDef side to the Seg's start
};

struct SSector {
    SSPtr next;
    int16_t num;   // number of Segs
    int16_t first; // index of its first Seg in the final Seg order
};

struct Node {
    int16_t x, y;                       // start of the partition line
    int16_t dx, dy;                     // its direction
    int16_t miny1, maxy1, minx1, maxx1; // box of everything on the right side
    int16_t miny2, maxy2, minx2, maxx2; // box of everything on the left side
    int16_t child1, child2;             // 0 for a Node child (until saving numbers it), else 0x8000 + SSector number
    NPtr node1, node2;                  // the Node children, or none
    int16_t num;                        // number in the saved NODES lump
};

// The build's results: the final Seg list (SSector by SSector), the SSectors in number order, the tree.
extern int NumSegs;
extern SEPtr Segs, LastSeg;
extern int NumSSectors;
extern SSPtr SSectors, LastSSector;
extern int NumNodes;
// Setting: the cost of one cut Seg in the partition line choice (signed 16-bit, as read).
extern int SplitFactor;
extern NPtr Nodes;
// The Vertex count when the build started (set by ShowProgress for SideDefs).
extern int SavedNumVertexes;
// Searches of the current build in which the line of the previous search was best again and was passed
// over for the next best (which the build would otherwise have ended on as a fault).
extern int NodeLinesRechosen;
// Tests: when set, the search tries every candidate Seg for Seg as first written, with none of the
// shortcuts, to show that the shortcuts change no choice.
extern Bool PlainNodeSearch;
// Processes besides this one that a build may start to build subtrees at the same time (0, the default:
// none). The tree is the same Node for Node whatever the number. Used only where fatal errors come back as
// exceptions and no screen is up; each helper is a copy of this process made with fork.
extern int NodeBuildHelpers;
// Tests: the helpers the current build has started.
extern int NodeBuildHelpersStarted;
// Null while the build stays within the 16-bit numbers of the node lumps. Once a split Vertex or a Seg
// would be number 32767 or more (SSectors and Nodes are fewer than Segs), the build stops at once and this
// says which limit it met ("it would need more than 32767 Vertices."); the results are then incomplete and
// must be dropped.
extern const char *NodeBuildOverLimit;

// A new Seg, unlinked, in a block of its own. Every Seg is released by ForgetSegs.
SEPtr NewSeg(int start, int end, unsigned angle, int linedef, int flip, unsigned dist);
// The same from the build's store, which ForgetSegs releases whole: for the Segs of a build, which are
// never released one by one.
SEPtr NewBuildSeg(int start, int end, unsigned angle, int linedef, int flip, unsigned dist);
// A new Node, every field zero, for the tree that ForgetSegs releases.
NPtr NewNode();
// Starts a build: empties the Seg, SSector and Node results, forgets the previous search's line and clears
// NodeBuildOverLimit. Call before the first NewSeg (or NewBuildSeg) and CreateNodes of a level.
void StartNodeBuild();

// Builds the subtree for seglist. Stores the new Node in *node_r and returns 1, or, when no line divides
// the list, stores none there, makes the list an SSector, stores 0x8000 + its number in *ssector_r and
// returns 0. Split points are appended to Vertexes. An undividable split is fatal. After the build has
// stopped at a limit (NodeBuildOverLimit), it releases seglist, stores none and returns 0; every Node made
// so far stays linked into the tree, so ForgetSegs releases all of it.
Bool CreateNodes(NPtr *node_r, int *ssector_r, SEPtr seglist);
// The Seg of seglist whose line splits it best (cost: the larger side plus SplitFactor per cut Seg, one cut
// more for a diagonal line; the first of equal costs wins), or none when no line leaves Segs on both sides.
// The line chosen by the previous search is not chosen again; the next best is taken instead.
SEPtr FindNodeLine(SEPtr seglist);
// The crossing point of the two Segs' infinite lines, truncated towards zero, into *x and *y. 0 when the
// lines are parallel (nothing stored) or when the point is within 7 units of an end of either Seg in x and
// in y at once (the point is stored all the same).
Bool ComputeIntersection(int *x, int *y, SEPtr seg1, SEPtr seg2);
// The box of every end Vertex of the list (32767 and -32767 for an empty list).
void ComputeBoundingBox(SEPtr seglist, int *minx, int *maxx, int *miny, int *maxy);
// Appends seglist to the final Seg list as a new SSector and returns that SSector's number.
int CreateSSector(SEPtr seglist);
// Appends seg to the list whose head and tail are given and ends the list after it.
void StoreInSegList(SEPtr seg, SEPtr *seglist, SEPtr *slistend);
// Redraws the progress box for ObjVertex, ObjSideDef or ObjSSector (only in graphics mode). The SideDef
// call also records SavedNumVertexes.
void ShowProgress(int objtype);

// Releases every Seg, SSector and Node of the build and empties the results. The Nodes, the SSectors and
// the pieces of cut Segs live in the build's own store and go with it.
void ForgetSegs();
// Gives one Node of the build back to its store, for the next Node the build makes.
void FreeNode(NPtr node);
// Tests: ForgetSegs plus the builder's own state.
void ResetNodes();
