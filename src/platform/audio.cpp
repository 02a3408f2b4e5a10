// The speaker: a square wave on SDL's audio alone, so that it sounds at the text prompt as well as in the
// window. The device is opened at the first tone and kept open to the end of the program; a machine without
// one is probed only once.
#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"
#include "platform/platimpl.h"

namespace {

enum { AUDIO_UNTRIED, AUDIO_OPEN, AUDIO_NONE };
int audioState = AUDIO_UNTRIED;
int audioProbes = 0;
SDL_AudioDeviceID audio = 0;
int audioRate = 44100;
bool exitHookSet = false;

std::atomic<int> toneFreq{0};
// Owned by the audio thread while the device is open.
double tonePhase = 0;
int lastSign = 0;
std::atomic<long long> toneSamples{0}, toneEdges{0};

void AudioCallback(void *, Uint8 *stream, int len) {
    int16_t *out = (int16_t *)stream;
    const int n = len / 2;
    const int f = toneFreq.load();
    long long edges = 0;
    for (int i = 0; i < n; i++) {
        if (f <= 0) {
            out[i] = 0;
            continue;
        }
        tonePhase += (double)f / audioRate;
        if (tonePhase >= 1.0)
            tonePhase -= (int)tonePhase;
        const int sign = tonePhase < 0.5 ? 1 : -1;
        if (sign != lastSign && lastSign != 0)
            edges++;
        lastSign = sign;
        out[i] = (int16_t)(sign * 3000);
    }
    if (f > 0) {
        toneSamples += n;
        toneEdges += edges;
    }
}

void DropSdlLog(void *, int, SDL_LogPriority, const char *) {}

// The ALSA library reports a missing card with a dozen lines on stderr at every open, and an underrun under
// load with another: its message handler is replaced by one that drops them. The library is loaded here
// (where it exists) so that SDL, loading it later, gets this same copy with the quiet handler.
void DropAlsaMessage(const char *, int, const char *, int, const char *, ...) {}

void QuietAlsa() {
    static bool done = false;
    if (done)
        return;
    done = true;
    void *lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (lib == nullptr)
        return;
    using Handler = void (*)(const char *, int, const char *, int, const char *, ...);
    using SetHandler = int (*)(Handler);
    auto set = (SetHandler)dlsym(lib, "snd_lib_error_set_handler");
    if (set != nullptr)
        set(DropAlsaMessage);
    // Never closed: the handler must stay with the library for as long as SDL uses it.
}

// Other sound servers' client libraries may still write to stderr while a device is looked for; the prompt
// must not show it. Standard error goes to /dev/null for the probe only.
struct StderrMuted {
    int saved = -1;
    StderrMuted() {
        fflush(stderr);
        int nul = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (nul < 0)
            return;
        saved = dup(2);
        if (saved >= 0)
            dup2(nul, 2);
        close(nul);
    }
    ~StderrMuted() {
        if (saved < 0)
            return;
        fflush(stderr);
        dup2(saved, 2);
        close(saved);
    }
};

// The threads of the sound system are started with every signal blocked, so that Ctrl-C and the like reach
// the main thread, whose handler saves the level while nothing else changes it.
struct SignalsBlocked {
    sigset_t saved;
    SignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &saved);
    }
    ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved, nullptr); }
};

void AudioAtExit() { AudioClose(); }

void Probe() {
    audioProbes++;
    audioState = AUDIO_NONE;
    SDL_LogSetOutputFunction(DropSdlLog, nullptr);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    QuietAlsa();
    StderrMuted muted;
    SignalsBlocked blocked;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return;
    SDL_AudioSpec want = {}, have = {};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 256; // about 6 ms: the editor's clicks last 10 ms
    want.callback = AudioCallback;
    audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (audio == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    audioRate = have.freq > 0 ? have.freq : 44100;
    audioState = AUDIO_OPEN;
    if (!exitHookSet) {
        exitHookSet = true;
        atexit(AudioAtExit);
    }
}

} // namespace

void AudioTone(int freq) {
    if (freq > 0 && audioState == AUDIO_UNTRIED)
        Probe();
    if (audioState != AUDIO_OPEN)
        return;
    if (freq > 0) {
        SDL_LockAudioDevice(audio);
        if (toneFreq.load() <= 0) { // a new tone starts at the start of its wave
            tonePhase = 0;
            lastSign = 0;
        }
        toneFreq = freq;
        SDL_UnlockAudioDevice(audio);
        SDL_PauseAudioDevice(audio, 0);
    } else {
        toneFreq = 0;
        SDL_PauseAudioDevice(audio, 1);
    }
}

void AudioClose() {
    if (audioState == AUDIO_OPEN) {
        toneFreq = 0;
        StderrMuted muted;
        SDL_CloseAudioDevice(audio);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    audio = 0;
    audioState = AUDIO_UNTRIED;
    audioProbes = 0;
    toneSamples = 0;
    toneEdges = 0;
}

AudioStats AudioStatus() {
    AudioStats s;
    s.probes = audioProbes;
    s.open = audioState == AUDIO_OPEN;
    s.rate = audioRate;
    s.toneSamples = toneSamples.load();
    s.edges = toneEdges.load();
    return s;
}
