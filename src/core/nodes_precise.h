// The precise node builder: a second way to build the Segs, SSectors and Nodes of the level globals. Every
// partition line is a LineDef's own line, every split point is computed on the original LineDef's exact
// line and rounded to the map unit nearest that line, so a Seg never stands more than half a unit off its
// LineDef. The results go into the same structures the written builder fills (Segs, SSectors, Nodes and
// the split points appended to Vertexes), so the saver writes them in the same lump formats.
#pragma once

#include "vor.h"

// Setting: which node builder a save uses, "written" (the default) or "precise".
extern const char *NodeBuilder;

// TRUE when name is one of the values NodeBuilder may take.
Bool NodeBuilderKnown(const char *name);
// TRUE when NodeBuilder asks for the precise builder.
Bool PreciseNodesSelected();

// Builds the node data of the level globals with the precise builder, after StartNodeBuild. Returns TRUE
// when the tree has a Node, FALSE when the level makes a single SSector (Nodes stays null) or has no side
// at all. A build that would pass the 16-bit numbers of the lumps stops, sets NodeBuildOverLimit and
// returns FALSE; its results are then incomplete and must be dropped. Split points are appended to
// Vertexes; the level's own objects are not changed.
Bool BuildPreciseNodes();
