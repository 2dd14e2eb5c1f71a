#include "tools/lib/sound_synth.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {
constexpr double kPi = 3.14159265358979323846;

// A small deterministic noise source.
struct Noise {
    uint32_t s;
    explicit Noise(uint32_t seed) : s(seed * 2654435761u + 12345u) {}
    float Next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return float(s) / 2147483648.0f - 1.0f;
    }
};

SoundPcm Mono(int rate, double seconds) {
    SoundPcm p;
    p.rate = rate;
    p.channels = 1;
    p.samples.assign(size_t(rate * seconds), 0.0f);
    return p;
}

float Env(double t, double attack, double decay) {
    if (t < attack) return float(t / attack);
    return float(std::exp(-(t - attack) / decay));
}

void Normalise(SoundPcm& p, float peak) {
    float m = 0;
    for (float v : p.samples) m = std::fmax(m, std::fabs(v));
    if (m > 0)
        for (float& v : p.samples) v *= peak / m;
}

double Midi(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }
} // namespace

SoundPcm SoundSynth_Footstep(int variant) {
    const int rate = 22050;
    SoundPcm p = Mono(rate, 0.2);
    Noise n(uint32_t(7 + variant));
    const double body = 95.0 + 12.0 * variant;
    float low = 0, low2 = 0;
    for (size_t i = 0; i < p.samples.size(); ++i) {
        const double t = double(i) / rate;
        // the heel's knock: a damped low tone
        const float knock = float(std::sin(2 * kPi * body * t * (1.0 - 0.8 * t))) * Env(t, 0.002, 0.035);
        // the scuff: noise through two one-pole low-passes, short
        low += 0.25f * (n.Next() - low);
        low2 += 0.35f * (low - low2);
        const float scuff = low2 * Env(t, 0.004, 0.025 + 0.01 * variant) * 2.5f;
        p.samples[i] = 0.8f * knock + scuff;
    }
    Normalise(p, 0.7f);
    return p;
}

SoundPcm SoundSynth_Jump() {
    const int rate = 22050;
    SoundPcm p = Mono(rate, 0.3);
    Noise n(3);
    float band = 0, lowp = 0;
    double phase = 0;
    for (size_t i = 0; i < p.samples.size(); ++i) {
        const double t = double(i) / rate;
        const double f = 260 + 520 * (t / 0.3);
        phase += 2 * kPi * f / rate;
        const float tone = float(std::sin(phase) + 0.25 * std::sin(2 * phase)) * Env(t, 0.02, 0.09) * 0.5f;
        // air: noise whose band rises with the tone
        const float cut = float(0.05 + 0.3 * t / 0.3);
        lowp += cut * (n.Next() - lowp);
        band += 0.5f * ((n.Next() * 0.2f + lowp) - band);
        const float air = (lowp - band * 0.5f) * Env(t, 0.03, 0.12);
        p.samples[i] = tone + 0.8f * air;
    }
    Normalise(p, 0.6f);
    return p;
}

SoundPcm SoundSynth_Landing() {
    const int rate = 22050;
    SoundPcm p = Mono(rate, 0.35);
    Noise n(11);
    float low = 0, low2 = 0;
    for (size_t i = 0; i < p.samples.size(); ++i) {
        const double t = double(i) / rate;
        const float thud = float(std::sin(2 * kPi * 62 * t * (1.0 - 0.6 * t))) * Env(t, 0.003, 0.09);
        low += 0.12f * (n.Next() - low);
        low2 += 0.2f * (low - low2);
        const float dust = low2 * Env(t, 0.005, 0.06) * 4.0f;
        p.samples[i] = thud + dust;
    }
    Normalise(p, 0.85f);
    return p;
}

SoundPcm SoundSynth_Click() {
    const int rate = 44100;
    SoundPcm p = Mono(rate, 0.05);
    for (size_t i = 0; i < p.samples.size(); ++i) {
        const double t = double(i) / rate;
        p.samples[i] = float(std::sin(2 * kPi * 1320 * t) + 0.35 * std::sin(2 * kPi * 2640 * t) +
                             0.15 * std::sin(2 * kPi * 3960 * t)) *
                       Env(t, 0.001, 0.009);
    }
    Normalise(p, 0.5f);
    return p;
}

SoundPcm SoundSynth_HomeMenu(int which) {
    const int rate = 44100;
    struct Note {
        double at, freq;
    };
    // the notes of each sound: when they start and their pitch
    static const std::vector<Note> kNotes[4] = {{{0.0, 784}, {0.09, 1175}},
                                                {{0.0, 1175}, {0.09, 784}},
                                                {{0.0, 1568}, {0.05, 1568}},
                                                {{0.0, 2093}}};
    const std::vector<Note>& notes = kNotes[which < 0 || which > 3 ? 3 : which];
    const double decay = which == 3 ? 0.015 : 0.05;
    SoundPcm p = Mono(rate, notes.back().at + decay * 6);
    for (size_t i = 0; i < p.samples.size(); ++i) {
        const double t = double(i) / rate;
        double v = 0;
        for (const Note& n : notes)
            if (t >= n.at) v += (std::sin(2 * kPi * n.freq * (t - n.at)) + 0.25 * std::sin(4 * kPi * n.freq * (t - n.at))) *
                                Env(t - n.at, 0.002, decay);
        p.samples[i] = float(v);
    }
    Normalise(p, 0.45f);
    return p;
}

SoundPcm SoundSynth_Rain() {
    const int rate = 22050;
    const double seconds = 4.0;
    const size_t frames = size_t(rate * seconds);
    SoundPcm p;
    p.rate = rate;
    p.channels = 2;
    p.samples.assign(frames * 2, 0.0f);
    // A bed of soft hiss per side, written over one and a half loops and folded so the loop is seamless.
    for (int ch = 0; ch < 2; ++ch) {
        Noise n(uint32_t(100 + ch));
        float a = 0, b = 0;
        const size_t extra = frames / 2;
        std::vector<float> bed(frames + extra);
        for (float& v : bed) {
            a += 0.3f * (n.Next() - a);
            b += 0.08f * (n.Next() - b);
            v = a * 0.5f + b * 0.6f;
        }
        for (size_t i = 0; i < frames; ++i) {
            float v = bed[i];
            if (i < extra) { // crossfade the tail over the start
                const float w = float(i) / float(extra);
                v = v * w + bed[frames + i] * (1 - w);
            }
            p.samples[i * 2 + size_t(ch)] = v;
        }
    }
    // Drops: short high pings here and there, at random pitch and side.
    Noise n(7);
    for (int d = 0; d < 140; ++d) {
        const size_t at = size_t((n.Next() * 0.5f + 0.5f) * float(frames - 2000));
        const double f = 1800 + 2400 * (n.Next() * 0.5 + 0.5);
        const float pan = n.Next() * 0.5f + 0.5f;
        const float amp = 0.08f + 0.1f * (n.Next() * 0.5f + 0.5f);
        for (size_t i = 0; i < 1500; ++i) {
            const double t = double(i) / rate;
            const float v = float(std::sin(2 * kPi * f * t * (1 + 2 * t))) * Env(t, 0.0005, 0.008) * amp;
            p.samples[(at + i) * 2] += v * (1 - pan);
            p.samples[(at + i) * 2 + 1] += v * pan;
        }
    }
    Normalise(p, 0.45f);
    return p;
}

SoundPcm SoundSynth_MissionMusic(int mission) {
    struct Style {
        double beat;       // seconds a beat
        int root;          // the tonic's note
        int third;         // 3 minor, 4 major
        int pattern[8];    // the lead's steps over the two bars, in scale degrees of the chord
    };
    // arrival (calm, major), fight (fast, minor), climb (bright, major), drive (driving, minor),
    // finale (slow, minor)
    static const Style kStyles[5] = {{0.5, 50, 4, {0, 1, 2, 1, 0, 2, 3, 2}},
                                     {0.3, 45, 3, {0, 0, 2, 0, 1, 0, 3, 2}},
                                     {0.4, 55, 4, {0, 2, 1, 3, 2, 1, 3, 4}},
                                     {0.35, 47, 3, {0, 0, 1, 0, 0, 2, 1, 2}},
                                     {0.6, 43, 3, {0, 2, 3, 2, 4, 3, 2, 1}}};
    const Style& st = kStyles[((mission % 5) + 5) % 5];
    const int rate = 22050;
    const size_t frames = size_t(rate * 8 * st.beat); // two bars of four beats
    SoundPcm p;
    p.rate = rate;
    p.channels = 1;
    p.samples.assign(frames, 0.0f);
    auto add = [&](double start, double length, double freq, float amp, double decay, int harmonics) {
        const size_t from = size_t(start * rate);
        const size_t count = size_t(length * rate);
        for (size_t i = 0; i < count && from + i < frames; ++i) {
            const double t = double(i) / rate;
            const double rel = std::fmin(1.0, (length - t) / 0.02); // click-free loop
            double v = 0;
            for (int h = 1; h <= harmonics; ++h) v += std::sin(2 * kPi * freq * h * t) / (h * h);
            p.samples[from + i] += float(v * rel) * Env(t, 0.006, decay) * amp;
        }
    };
    // tonic, then the chord a fifth up (minor keys: a fourth up)
    const int chordRoot[2] = {st.root, st.root + (st.third == 3 ? 5 : 7)};
    for (int bar = 0; bar < 2; ++bar) {
        const double t0 = bar * 4 * st.beat;
        const int r = chordRoot[bar];
        const int notes[5] = {r + 12, r + 12 + st.third, r + 19, r + 24, r + 24 + st.third};
        for (int b = 0; b < 4; ++b) add(t0 + b * st.beat, st.beat, Midi(r), b % 2 ? 0.22f : 0.32f, 0.35, 3);
        for (int e = 0; e < 4; ++e)
            add(t0 + e * st.beat, st.beat, Midi(notes[st.pattern[bar * 4 + e]]), 0.18f, 0.3, 4);
    }
    Normalise(p, 0.5f);
    return p;
}

SoundPcm SoundSynth_MusicLoop() {
    const int rate = 32000;
    const double beat = 0.5; // 120 beats a minute
    const double seconds = 16 * beat;
    const size_t frames = size_t(rate * seconds);
    SoundPcm p;
    p.rate = rate;
    p.channels = 2;
    p.samples.assign(frames * 2, 0.0f);
    auto add = [&](double start, double length, double freq, float amp, float pan, double decay, int harmonics) {
        const size_t from = size_t(start * rate);
        const size_t count = size_t(length * rate);
        for (size_t i = 0; i < count && from + i < frames; ++i) {
            const double t = double(i) / rate;
            // a short release at the note's end keeps the loop click-free
            const double rel = std::fmin(1.0, (length - t) / 0.03);
            double v = 0;
            for (int h = 1; h <= harmonics; ++h) v += std::sin(2 * kPi * freq * h * t) / (h * h);
            const float s = float(v * rel) * Env(t, 0.008, decay) * amp;
            p.samples[(from + i) * 2] += s * (1 - pan);
            p.samples[(from + i) * 2 + 1] += s * pan;
        }
    };
    // I - vi - IV - V in C: one bar each.
    const int roots[4] = {48, 45, 41, 43};
    const int chords[4][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
    for (int bar = 0; bar < 4; ++bar) {
        const double t0 = bar * 4 * beat;
        // pad: the chord held through the bar, soft
        for (int k = 0; k < 3; ++k) add(t0, 4 * beat, Midi(chords[bar][k]), 0.10f, 0.3f + 0.2f * k, 3.0, 2);
        // bass on beats 1 and 3
        add(t0, 1.5 * beat, Midi(roots[bar]), 0.35f, 0.5f, 0.5, 3);
        add(t0 + 2 * beat, 1.5 * beat, Midi(roots[bar]), 0.3f, 0.5f, 0.5, 3);
        // arpeggio in eighths, up an octave
        for (int e = 0; e < 8; ++e) {
            const int note = chords[bar][e % 3] + 12 + (e == 7 ? 7 : 0);
            add(t0 + e * beat / 2, beat / 2, Midi(note), 0.16f, e % 2 ? 0.7f : 0.3f, 0.18, 4);
        }
    }
    Normalise(p, 0.6f);
    return p;
}

SoundPcm SoundSynth_Hum() {
    const int rate = 22050;
    SoundPcm p = Mono(rate, 2.0);
    // Whole cycles of every partial and of the slow swell in the 2 s: the loop is seamless.
    for (size_t i = 0; i < p.samples.size(); ++i) {
        const double t = double(i) / rate;
        const double swell = 0.85 + 0.15 * std::sin(2 * kPi * 1.5 * t);
        const double v = std::sin(2 * kPi * 60 * t) + 0.6 * std::sin(2 * kPi * 120 * t + 0.4) +
                         0.35 * std::sin(2 * kPi * 180 * t + 1.1) + 0.15 * std::sin(2 * kPi * 300 * t);
        p.samples[i] = float(v * swell);
    }
    Normalise(p, 0.8f);
    return p;
}

SoundPcm SoundSynth_RainNear() {
    const SoundPcm stereo = SoundSynth_Rain();
    SoundPcm p = Mono(stereo.rate, 0);
    p.samples.resize(stereo.samples.size() / 2);
    for (size_t i = 0; i < p.samples.size(); ++i)
        p.samples[i] = 0.5f * (stereo.samples[2 * i] + stereo.samples[2 * i + 1]);
    Normalise(p, 0.8f);
    return p;
}

SoundPcm SoundSynth_Voice(const SoundVoice& voice, int line) {
    const int rate = 22050;
    SoundPcm p = Mono(rate, 2.6);
    // Syllables of two phrases (the second from 1.4 s, where a line's subtitle turns): start, length (s),
    // the vowel's first and second formant (Hz) and the pitch relative to the voice's own.
    struct Syllable {
        double at, length, f1, f2, pitch;
    };
    static const Syllable kSyllables[] = {
        {0.05, 0.22, 700, 1200, 1.04}, {0.30, 0.18, 400, 2000, 1.10}, {0.52, 0.25, 600, 1000, 0.97},
        {0.80, 0.30, 300, 2300, 0.90}, {1.40, 0.20, 500, 1500, 1.07}, {1.63, 0.24, 750, 1150, 1.00},
        {1.90, 0.18, 350, 2100, 0.93}, {2.12, 0.36, 450, 900, 0.80},
    };
    constexpr int kCount = int(sizeof kSyllables / sizeof kSyllables[0]);
    // Two-pole resonators for the formants.
    struct Resonator {
        double y1 = 0, y2 = 0;
        double Run(double x, double f, double bw, int r) {
            const double rr = std::exp(-kPi * bw / r);
            const double c = 2 * rr * std::cos(2 * kPi * f / r);
            const double y = (1 - rr) * x + c * y1 - rr * rr * y2;
            y2 = y1;
            y1 = y;
            return y;
        }
    } r1, r2, r3;
    // The radio's band: one-pole high and low passes, twice each.
    struct OnePole {
        double y = 0, x1 = 0;
        double Low(double x, double f, int r) {
            const double a = 1 - std::exp(-2 * kPi * f / r);
            return y += a * (x - y);
        }
        double High(double x, double f, int r) {
            const double a = std::exp(-2 * kPi * f / r);
            y = a * (y + x - x1);
            x1 = x;
            return y;
        }
    } hp1, hp2, lp1, lp2;
    Noise n(uint32_t(31 + line));
    double phase = 0, jitter = 0;
    for (size_t i = 0; i < p.samples.size(); ++i) {
        const double t = double(i) / rate;
        int k = -1;
        for (int c = 0; c < kCount; ++c)
            if (t >= kSyllables[c].at && t < kSyllables[c].at + kSyllables[c].length) k = c;
        double source = 0, f1 = 500, f2 = 1500, amp = 0;
        if (k >= 0) {
            const Syllable& s = kSyllables[k];
            // each line its own order of vowels, in the same rhythm
            const Syllable& vowel = kSyllables[(k * 3 + line * 5) % kCount];
            const double u = (t - s.at) / s.length;
            amp = std::sin(kPi * u); // each syllable swells and fades
            const double pitch = voice.pitch * s.pitch * (1.0 + 0.08 * (0.5 - u)) * (1.0 + jitter);
            phase += pitch / rate;
            if (phase >= 1) {
                phase -= std::floor(phase);
                jitter = voice.rough * 0.06 * n.Next(); // a rough voice wavers from period to period
            }
            source = (1.0 - voice.breath) * (1.0 - 2.0 * phase) + voice.breath * n.Next();
            f1 = vowel.f1 * voice.formants;
            f2 = vowel.f2 * voice.formants;
        }
        double v = r1.Run(source, f1, 90, rate) + 0.6 * r2.Run(source, f2, 120, rate) +
                   0.25 * r3.Run(source, 2600 * voice.formants, 200, rate);
        v *= amp;
        if (voice.radio) {
            v = lp2.Low(lp1.Low(hp2.High(hp1.High(v, 350, rate), 350, rate), 2800, rate), 2800, rate);
            v = std::tanh(4 * v) * 0.25 + 0.004 * n.Next(); // a small speaker driven hard, and the static
        }
        p.samples[i] = float(v);
    }
    Normalise(p, 0.8f);
    return p;
}
