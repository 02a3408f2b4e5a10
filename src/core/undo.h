// The edit history: undo and redo of every change to the level arrays.
//
// The history keeps a copy of the five level arrays (their counts, the map bounds and the change flags)
// as they were after the last recorded step. UndoCommit compares the live level with that copy and turns
// any difference into one step that holds only the changed records, old and new. The editor calls it after
// every event it handles, so no operation can change the level without leaving a step behind, however it
// reaches the arrays. Steps and the copy are blocks of the memory functions and count against the heap
// budget; when an allocation does not fit, the oldest steps go before any level array is swapped out.
#pragma once

#include <cstdint>

#include "vor.h"

// The history budget in KB (setting `undomemory`, a 32-bit setting: the default 32768 and budgets of
// gigabytes do not fit the 16-bit ones); 0 or less turns the history off.
extern int UndoMemory;

// Forgets any history and takes the level as it is now as the state undo leads back to; that state
// counts as the one saved (its flags are restored when it is reached again). Does nothing when the
// history is off.
void UndoStart();
// Forgets the history and releases the copy of the level (leaving the editor, changing level).
void UndoStop();
// The name of the step the next UndoCommit records, in the form "drag of 12 LineDefs"; the name is
// used once. Without one the step is named after the arrays it changed.
void UndoSetStepName(const char *name);
// Records the difference between the live level and the last recorded state as one step and returns
// true, or returns false when the arrays are as they were (a change of the flags or bounds alone is
// taken over without a step). Steps that were undone are dropped by a new one. The arrays may be out
// on disk; each is read back while it is compared.
Bool UndoCommit();
// Takes back the newest step (Undo) or does again the last one undone (Redo): the arrays, counts and map
// bounds become byte for byte what they were, and the change flags what they were at that point (nothing
// to save at the state last saved; `MadeMapChanges` stays false only while the geometry equals the saved
// one). The room the level arrays need is made before any record is written, so a step is never applied
// in part. False, with nothing changed, when there is no such step.
Bool Undo();
Bool Redo();
// The name of the step Undo (Redo) would apply, or null.
const char *UndoName();
const char *RedoName();
// Tells the history that the level as it is now has been saved.
void UndoLevelSaved();

// Drops the oldest step (once none is left to undo, the newest undone one); false when the history is
// empty. The memory functions call it before they swap the level arrays out.
Bool UndoDropOldest();
// The steps that can be undone and redone, and the bytes the history holds (steps only, not the copy).
int UndoSteps();
int RedoSteps();
uint64_t UndoHistoryBytes();
// The bytes of one step: the newest undoable one (0 when none).
uint64_t UndoNewestStepBytes();

// Tests: releases everything and puts the budget back to its default.
void ResetUndo();
