// The edit history: a copy of the level compared after each event, and steps of changed records.
#include "undo.h"

#include <cstring>
#include <deque>
#include <vector>

#include "memory.h"
#include "swapmem.h"

int UndoMemory = 32768;

namespace {

// memcpy for runs that may be empty, where either side may then be null.
void CopyBytes(void *to, const void *from, size_t n) {
    if (n > 0)
        memcpy(to, from, n);
}

constexpr int NumKinds = 5;
const int KindType[NumKinds] = {ObjThing, ObjLineDef, ObjSideDef, ObjVertex, ObjSector};
const uint32_t KindSize[NumKinds] = {sizeof(Thing), sizeof(LineDef), sizeof(SideDef), sizeof(Vertex), sizeof(Sector)};
enum { KThing, KLineDef, KSideDef, KVertex, KSector };

uint8_t *LiveArray(int k) {
    switch (k) {
    case KThing: return (uint8_t *)Things;
    case KLineDef: return (uint8_t *)LineDefs;
    case KSideDef: return (uint8_t *)SideDefs;
    case KVertex: return (uint8_t *)Vertexes;
    default: return (uint8_t *)Sectors;
    }
}

void SetLiveArray(int k, uint8_t *p) {
    switch (k) {
    case KThing: Things = (TPtr)p; break;
    case KLineDef: LineDefs = (LDPtr)p; break;
    case KSideDef: SideDefs = (SDPtr)p; break;
    case KVertex: Vertexes = (VPtr)p; break;
    default: Sectors = (SPtr)p; break;
    }
}

int &LiveCount(int k) {
    switch (k) {
    case KThing: return NumThings;
    case KLineDef: return NumLineDefs;
    case KSideDef: return NumSideDefs;
    case KVertex: return NumVertexes;
    default: return NumSectors;
    }
}

// What a state holds besides the arrays.
struct StateInfo {
    int bounds[4];
    Bool madechanges, mademapchanges;
};

StateInfo LiveInfo() { return {{MapMinX, MapMinY, MapMaxX, MapMaxY}, MadeChanges, MadeMapChanges}; }

// A run of changed records within the part of an array that both states have.
struct Range {
    uint32_t first, count; // records
};

struct StepArray {
    int32_t oldcount, newcount;
    uint32_t numranges;
    uint32_t offset; // of this array's data in the block: ranges, then old and new bytes of each, then tails
};

// One step, in one block of the memory functions with its data after it.
struct Step {
    uint32_t blocksize; // as requested
    char name[48];
    StateInfo before, after;
    Bool geometry; // changed what the node data is built from
    StepArray arr[NumKinds];
};

uint8_t *StepData(Step *s) { return (uint8_t *)(s + 1); }

// The copy of the level after the last recorded step.
struct Shadow {
    bool active = false;
    uint8_t *data[NumKinds] = {};
    int count[NumKinds] = {};
    StateInfo info = {};
};
Shadow Copy;

// Oldest first; the back of Redos is the next step to redo.
std::deque<Step *> &Undos = *new std::deque<Step *>;
std::deque<Step *> &Redos = *new std::deque<Step *>;
uint64_t HistoryBytes = 0;
// Depth of a state: the steps from the loaded level to it; BaseDepth is that of the oldest reachable one.
int64_t BaseDepth = 0;
// The state last saved (or loaded), by depth; -1 once it can no longer be reached.
int64_t SavedDepth = 0;
StateInfo SavedInfo = {};
char PendingName[48] = "";
// 1 while Undo or Redo holds its step outside both lists: the redo steps then lie one further up.
int64_t StepOut = 0;

int64_t CurrentDepth() { return BaseDepth + (int64_t)Undos.size(); }

uint64_t Budget() { return UndoMemory > 0 ? (uint64_t)UndoMemory * 1024u : 0; }

void ReleaseStep(Step *s) {
    HistoryBytes -= s->blocksize;
    FreeFarMemory(s);
}

void DropRedos() {
    if (SavedDepth > CurrentDepth())
        SavedDepth = -1;
    while (!Redos.empty()) {
        Step *s = Redos.front();
        Redos.pop_front();
        ReleaseStep(s);
    }
}

void ForgetHistory() {
    for (Step *s : Undos)
        ReleaseStep(s);
    Undos.clear();
    for (Step *s : Redos)
        ReleaseStep(s);
    Redos.clear();
    BaseDepth = 0;
    SavedDepth = 0;
    PendingName[0] = '\0';
}

void ReleaseCopy() {
    for (int k = 0; k < NumKinds; k++) {
        if (Copy.data[k])
            FreeFarMemory(Copy.data[k]);
        Copy.data[k] = nullptr;
        Copy.count[k] = 0;
    }
    Copy.active = false;
}

int DropOldestForMemory() { return UndoDropOldest(); }

// The need flags of the running operation, put back after the history has read the arrays it compares.
struct NeedsKept {
    Bool t = NeedThings, l = NeedLineDefs, sd = NeedSideDefs, v = NeedVertexes, s = NeedSectors;
    ~NeedsKept() {
        NeedThings = t;
        NeedLineDefs = l;
        NeedSideDefs = sd;
        NeedVertexes = v;
        NeedSectors = s;
        SwapInObjects();
    }
};

// Makes array k of the live level resident.
void Need(int k) {
    if (LiveCount(k) > 0)
        ObjectsNeeded(KindType[k], 0);
}

// Resizes an array block to count records of kind k: null for none.
void ResizeArray(uint8_t *&data, int count, int k) {
    if (count <= 0) {
        if (data)
            FreeFarMemory(data);
        data = nullptr;
    } else if (!data)
        data = (uint8_t *)GetFarMemory((uint32_t)count * KindSize[k]);
    else
        data = (uint8_t *)ResizeFarMemory(data, (uint32_t)count * KindSize[k]);
}

// The runs of records that differ between a and b over count records of size rs.
void FindRanges(const uint8_t *a, const uint8_t *b, int count, uint32_t rs, std::vector<Range> &out) {
    constexpr int Block = 64;
    int n = 0;
    while (n < count) {
        int m = count - n < Block ? count - n : Block;
        if (memcmp(a + (size_t)n * rs, b + (size_t)n * rs, (size_t)m * rs) == 0) {
            n += m;
            continue;
        }
        for (int i = n; i < n + m; i++) {
            if (memcmp(a + (size_t)i * rs, b + (size_t)i * rs, rs) == 0)
                continue;
            if (!out.empty() && out.back().first + out.back().count == (uint32_t)i)
                out.back().count++;
            else
                out.push_back({(uint32_t)i, 1});
        }
        n += m;
    }
}

uint32_t TailBytes(const StepArray &a, int k, bool old) {
    int32_t d = old ? a.oldcount - a.newcount : a.newcount - a.oldcount;
    return d > 0 ? (uint32_t)d * KindSize[k] : 0;
}

// The fields of a LineDef (start, end, sidedef1, sidedef2) and a SideDef (sector) that nodes depend on.
bool GeometryDiffers(int k, const uint8_t *a, const uint8_t *b) {
    if (k == KLineDef) {
        const LineDef *x = (const LineDef *)a, *y = (const LineDef *)b;
        return x->start != y->start || x->end != y->end || x->sidedef1 != y->sidedef1 || x->sidedef2 != y->sidedef2;
    }
    if (k == KSideDef)
        return ((const SideDef *)a)->sector != ((const SideDef *)b)->sector;
    return k == KVertex;
}

// Writes one side of a step's array k into an array block and count: toward the old state or the new one.
// moved is told of each new place of the block.
template <typename Moved> void ApplyArray(Step *s, int k, bool toold, uint8_t *&data, int &count, Moved moved) {
    const StepArray &a = s->arr[k];
    uint32_t rs = KindSize[k];
    int target = toold ? a.oldcount : a.newcount;
    if (target > count) {
        ResizeArray(data, target, k);
        moved(data);
    }
    const uint8_t *p = StepData(s) + a.offset;
    const Range *ranges = (const Range *)p;
    p += a.numranges * sizeof(Range);
    for (uint32_t r = 0; r < a.numranges; r++) {
        size_t bytes = (size_t)ranges[r].count * rs;
        CopyBytes(data + (size_t)ranges[r].first * rs, toold ? p : p + bytes, bytes);
        p += 2 * bytes;
    }
    uint32_t oldtail = TailBytes(a, k, true), newtail = TailBytes(a, k, false);
    if (toold && oldtail)
        CopyBytes(data + (size_t)a.newcount * rs, p, oldtail);
    if (!toold && newtail)
        CopyBytes(data + (size_t)a.oldcount * rs, p + oldtail, newtail);
    if (target < count) {
        ResizeArray(data, target, k);
        moved(data);
    }
    count = target;
}

// Whether a step lies between the states of depth d1 and d2 that changed the geometry.
bool GeometryBetween(int64_t d1, int64_t d2) {
    if (d1 > d2) {
        int64_t t = d1;
        d1 = d2;
        d2 = t;
    }
    int64_t cur = CurrentDepth();
    for (int64_t d = d1 + 1; d <= d2; d++) {
        Step *s = d <= cur ? Undos[(size_t)(d - BaseDepth - 1)] : Redos[Redos.size() - (size_t)(d - cur)];
        if (s->geometry)
            return true;
    }
    return false;
}

bool SavedReachable() { return SavedDepth >= BaseDepth && SavedDepth <= CurrentDepth() + (int64_t)Redos.size(); }

// The flags of the state just reached by an undo or a redo.
void SetFlagsOfCurrentState() {
    int64_t cur = CurrentDepth();
    if (!SavedReachable()) {
        MadeChanges = TRUE;
        MadeMapChanges = TRUE;
    } else if (cur == SavedDepth) {
        MadeChanges = SavedInfo.madechanges;
        MadeMapChanges = SavedInfo.mademapchanges;
    } else {
        MadeChanges = TRUE;
        MadeMapChanges = SavedInfo.mademapchanges || GeometryBetween(cur, SavedDepth);
    }
}

// Brings the level (and the copy) to the other side of step s.
void ApplyStep(Step *s, bool toold) {
    NeedsKept needs;
    // The copy first: it is ordinary memory, and if its room cannot be had the level is still untouched.
    for (int k = 0; k < NumKinds; k++)
        ApplyArray(s, k, toold, Copy.data[k], Copy.count[k], [](uint8_t *) {});
    // Room for the arrays that grow before any is written: the oldest steps go first, so the level arrays
    // stay in memory as long as there is history to give up.
    uint64_t grow = 0;
    for (int k = 0; k < NumKinds; k++) {
        int target = toold ? s->arr[k].oldcount : s->arr[k].newcount;
        if (target > LiveCount(k))
            grow += ((uint64_t)(target - LiveCount(k)) * KindSize[k] + 4095) / 4096 * 4096 + 4096;
    }
    if (HeapLimit() != 0)
        while (HeapFree() < grow && UndoDropOldest()) {
        }
    for (int k = 0; k < NumKinds; k++) {
        Need(k);
        // Swapping during a resize keeps the block being resized where it is, so the local stays valid.
        uint8_t *data = LiveArray(k);
        ApplyArray(s, k, toold, data, LiveCount(k), [k](uint8_t *p) { SetLiveArray(k, p); });
    }
    const StateInfo &info = toold ? s->before : s->after;
    MapMinX = info.bounds[0];
    MapMinY = info.bounds[1];
    MapMaxX = info.bounds[2];
    MapMaxY = info.bounds[3];
    Copy.info.bounds[0] = MapMinX;
    Copy.info.bounds[1] = MapMinY;
    Copy.info.bounds[2] = MapMaxX;
    Copy.info.bounds[3] = MapMaxY;
}

} // namespace

void UndoStart() {
    UndoStop();
    if (Budget() == 0)
        return;
    NeedsKept needs;
    for (int k = 0; k < NumKinds; k++) {
        ResizeArray(Copy.data[k], LiveCount(k), k);
        Copy.count[k] = LiveCount(k);
        Need(k);
        if (Copy.count[k] > 0)
            CopyBytes(Copy.data[k], LiveArray(k), (size_t)Copy.count[k] * KindSize[k]);
    }
    Copy.info = LiveInfo();
    Copy.active = true;
    SavedDepth = 0;
    SavedInfo = Copy.info;
    SetMemoryReliefHook(DropOldestForMemory);
}

void UndoStop() {
    SetMemoryReliefHook(nullptr);
    ForgetHistory();
    ReleaseCopy();
}

void UndoSetStepName(const char *name) { snprintf(PendingName, sizeof PendingName, "%s", name ? name : ""); }

Bool UndoCommit() {
    if (!Copy.active)
        return FALSE;
    NeedsKept needs;
    std::vector<Range> ranges[NumKinds];
    bool changed = false;
    for (int k = 0; k < NumKinds; k++) {
        int common = Copy.count[k] < LiveCount(k) ? Copy.count[k] : LiveCount(k);
        if (common > 0) {
            Need(k);
            FindRanges(Copy.data[k], LiveArray(k), common, KindSize[k], ranges[k]);
        }
        changed = changed || !ranges[k].empty() || Copy.count[k] != LiveCount(k);
    }
    if (!changed) {
        // Only a save clears the flag while the level stays as it was: that state is now the saved one.
        if (Copy.info.madechanges && !MadeChanges)
            UndoLevelSaved();
        Copy.info = LiveInfo();
        PendingName[0] = '\0';
        return FALSE;
    }
    DropRedos();

    // The block: the header, then per array its ranges, the old and new records of each, and the tails.
    Step head = {};
    uint64_t size = sizeof(Step);
    for (int k = 0; k < NumKinds; k++) {
        StepArray &a = head.arr[k];
        a.oldcount = Copy.count[k];
        a.newcount = LiveCount(k);
        a.numranges = (uint32_t)ranges[k].size();
        // The ranges of each array start on a 4-byte boundary, as their fields need.
        size = sizeof(Step) + ((size - sizeof(Step) + 3) & ~(uint64_t)3);
        a.offset = (uint32_t)(size - sizeof(Step));
        size += a.numranges * sizeof(Range);
        for (const Range &r : ranges[k])
            size += 2ull * r.count * KindSize[k];
        size += TailBytes(a, k, true) + TailBytes(a, k, false);
    }
    // Oversized for the budget: the history cannot hold it, and what it held no longer leads anywhere.
    if (size > Budget() || size > UINT32_MAX - 4096) {
        ForgetHistory();
        SavedDepth = -1;
        for (int k = 0; k < NumKinds; k++) {
            ResizeArray(Copy.data[k], LiveCount(k), k);
            Copy.count[k] = LiveCount(k);
            Need(k);
            if (Copy.count[k] > 0)
                CopyBytes(Copy.data[k], LiveArray(k), (size_t)Copy.count[k] * KindSize[k]);
        }
        Copy.info = LiveInfo();
        return TRUE;
    }
    Step *s = (Step *)GetFarMemory((uint32_t)size);
    *s = head;
    s->blocksize = (uint32_t)size;
    // The old side from the copy, before the copy is resized.
    for (int k = 0; k < NumKinds; k++) {
        uint32_t rs = KindSize[k];
        uint8_t *p = StepData(s) + s->arr[k].offset;
        CopyBytes(p, ranges[k].data(), ranges[k].size() * sizeof(Range));
        p += ranges[k].size() * sizeof(Range);
        for (const Range &r : ranges[k]) {
            CopyBytes(p, Copy.data[k] + (size_t)r.first * rs, (size_t)r.count * rs);
            p += 2 * (size_t)r.count * rs;
        }
        uint32_t oldtail = TailBytes(s->arr[k], k, true);
        if (oldtail)
            CopyBytes(p, Copy.data[k] + (size_t)s->arr[k].newcount * rs, oldtail);
    }
    for (int k = 0; k < NumKinds; k++) {
        if (LiveCount(k) != Copy.count[k]) {
            ResizeArray(Copy.data[k], LiveCount(k), k);
            Copy.count[k] = LiveCount(k);
        }
    }
    // The new side from the live arrays, one at a time, into the step and the copy.
    bool geometry = false;
    for (int k = 0; k < NumKinds; k++) {
        uint32_t rs = KindSize[k];
        const StepArray &a = s->arr[k];
        if (a.oldcount != a.newcount && k != KThing)
            geometry = true;
        if (LiveCount(k) == 0)
            continue;
        Need(k);
        const uint8_t *live = LiveArray(k);
        uint8_t *p = StepData(s) + a.offset + a.numranges * sizeof(Range);
        for (const Range &r : ranges[k]) {
            size_t bytes = (size_t)r.count * rs;
            CopyBytes(p + bytes, live + (size_t)r.first * rs, bytes);
            for (uint32_t i = 0; i < r.count && !geometry && k != KThing && k != KSector; i++)
                geometry = GeometryDiffers(k, p + (size_t)i * rs, p + bytes + (size_t)i * rs);
            CopyBytes(Copy.data[k] + (size_t)r.first * rs, live + (size_t)r.first * rs, bytes);
            p += 2 * bytes;
        }
        uint32_t newtail = TailBytes(a, k, false);
        if (newtail) {
            p += TailBytes(a, k, true);
            CopyBytes(p, live + (size_t)a.oldcount * rs, newtail);
            CopyBytes(Copy.data[k] + (size_t)a.oldcount * rs, p, newtail);
        }
    }
    s->before = Copy.info;
    s->after = LiveInfo();
    s->geometry = geometry || (!s->before.mademapchanges && s->after.mademapchanges);
    snprintf(s->name, sizeof s->name, "%s", PendingName[0] ? PendingName : "change");
    PendingName[0] = '\0';
    Copy.info = s->after;
    Undos.push_back(s);
    HistoryBytes += s->blocksize;
    while (HistoryBytes > Budget() && UndoDropOldest()) {
    }
    return TRUE;
}

Bool Undo() {
    if (!Copy.active || Undos.empty())
        return FALSE;
    Step *s = Undos.back();
    Undos.pop_back();
    // Out of both lists while it is applied, so that making room cannot drop it; its bytes stay counted.
    StepOut = 1;
    ApplyStep(s, true);
    StepOut = 0;
    Redos.push_back(s);
    SetFlagsOfCurrentState();
    Copy.info.madechanges = MadeChanges;
    Copy.info.mademapchanges = MadeMapChanges;
    return TRUE;
}

Bool Redo() {
    if (!Copy.active || Redos.empty())
        return FALSE;
    Step *s = Redos.back();
    Redos.pop_back();
    StepOut = 1;
    ApplyStep(s, false);
    StepOut = 0;
    Undos.push_back(s);
    SetFlagsOfCurrentState();
    Copy.info.madechanges = MadeChanges;
    Copy.info.mademapchanges = MadeMapChanges;
    return TRUE;
}

const char *UndoName() { return Undos.empty() ? nullptr : Undos.back()->name; }

const char *RedoName() { return Redos.empty() ? nullptr : Redos.back()->name; }

void UndoLevelSaved() {
    if (!Copy.active)
        return;
    SavedDepth = CurrentDepth();
    SavedInfo = LiveInfo();
}

Bool UndoDropOldest() {
    if (!Undos.empty()) {
        Step *s = Undos.front();
        Undos.pop_front();
        BaseDepth++;
        ReleaseStep(s);
        return TRUE;
    }
    if (!Redos.empty()) {
        if (SavedDepth >= CurrentDepth() + StepOut + (int64_t)Redos.size())
            SavedDepth = -1;
        Step *s = Redos.front();
        Redos.pop_front();
        ReleaseStep(s);
        return TRUE;
    }
    return FALSE;
}

int UndoSteps() { return (int)Undos.size(); }

int RedoSteps() { return (int)Redos.size(); }

uint64_t UndoHistoryBytes() { return HistoryBytes; }

uint64_t UndoNewestStepBytes() { return Undos.empty() ? 0 : Undos.back()->blocksize; }

void ResetUndo() {
    UndoStop();
    UndoMemory = 32768;
}
