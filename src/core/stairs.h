// Staircases made of existing Sectors or along a drawn path. Each operation checks everything first and
// either changes nothing, answering the reason, or makes the whole staircase and answers an empty string;
// the editor records what it did as one undo step.
#pragma once

#include <string>
#include <vector>

// The walk-over stair-building LineDef type of the current game for steps of stepsize units (8 or 16):
// the first type whose short name starts with "W1" and names stairs, preferring one whose long name says
// 16 for steps of 16 and one that does not for steps of 8. -1 when the game has none.
int StairBuilderType(int stepsize);

// The Sector that holds the map point, as the editor picks Sectors, with the listed LineDefs left out of
// the search (a path drawn inside a Sector, whose LineDefs have no sides). -1 outside every Sector.
int SectorAtIgnoring(int x, int y, const std::vector<int> &skiplines);

// Makes a staircase of the listed Sectors. They must form a strip: every Sector shares a two-sided LineDef
// with the next one, no Sector touches three of them that way, and the strip does not close into a ring.
// It climbs from the end of the strip nearest to the map point (xpos, ypos) (the end the point is in, if
// either): the first Sector keeps its floor, each next one is rise units above the one before. With hidden,
// every floor and floor flat becomes the first Sector's, the first Sector gets a free tag and its two-sided
// LineDefs towards Sectors outside the strip that have no type the game's walk-over stair-building type
// (8 units a step for rise below 12, else 16); the LineDefs between two steps are turned to face the
// lower one with their first side and any LineDef that would lead the game's builder out of the strip
// turned away, so the stairs rise in the game along the strip. Every side that then looks at a higher
// floor and has no lower texture gets the default lower texture.
std::string StairsFromSectorStrip(const std::vector<int> &sectors, int xpos, int ypos, int rise, bool hidden);

// Makes a staircase along a path drawn inside one Sector: the listed LineDefs, which have no sides, form
// one open chain. The chain's LineDefs and the Vertices that only they use are removed, and steps new
// Sectors (copies of the surrounding one) of width units across follow the path from its end nearest to
// (xpos, ypos) to the other, each as deep as an equal share of its length and rise units above the one
// before (the first above the surrounding Sector). Hidden: as the straight staircase, level floors, a free
// tag on the first step and the walk-over stair-building type on its front LineDef. Refused when a step
// would leave the Sector, cross or touch one of its LineDefs or enclose one of its Vertices, when the path
// turns back on itself at that width, or when the top step would be above the ceiling. The new LineDefs
// are the last ones, from *firstline (when given) on.
std::string StairsAlongPath(const std::vector<int> &linedefs, int xpos, int ypos, int steps, int rise, int width,
                            bool hidden, int *firstline = nullptr);
