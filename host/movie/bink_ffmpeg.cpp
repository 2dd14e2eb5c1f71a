// The movie codec over FFmpeg's libraries: the file is demuxed whole once it is in memory (the
// video packets are kept, the sound tracks decoded to 48 kHz stereo), frames are decoded on
// demand from the nearest key frame, and the tracks play through the sound kit. A file read from
// the disc is demuxed on a thread of its own as soon as it is in; the handle answers "loading"
// meanwhile, and a call that needs what it finds waits for it.
#include <pthread.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "host/dvd/dvd.h"
#include "host/movie/bink.h"
#include "host/movie/ffmpeg_lib.h"
#include "host/os/host_alloc.h"
#include "host/os/os.h"
#include "host/soundkit/fmod_system.h"
#include "host/soundkit/kit_format.h"

namespace {
// The codec's memory comes from the C library, never from the engine heap that happens to be current.
template <class T> using Vec = HostVector<T>;
using Str = HostString;

template <class T> T* New() {
    return HostNew<T>();
}
template <class T> void Delete(T* p) {
    HostDelete(p);
}

constexpr u32 kMaxSide = 1024;        // the frame textures take planes up to 1024 wide
constexpr u32 kMaxFrames = 60 * 60 * 60; // an hour at 60 frames a second
constexpr int kRate = 48000;
constexpr double kMaxSoundSeconds = 3600;
constexpr u32 kMaxTracks = 8;
// The longest movie file: it is held whole while it plays (an hour at about 2.4 Mbit/s), and stays
// below 2 GB, past which the disc's signed read length cannot take it.
constexpr u32 kMaxMovieBytes = 1u << 30;

// Set by the first movie read (on whichever thread reads it); every codec object is made after it.
struct {
    std::atomic<const FfmpegLib*> lib{nullptr};
    const FfmpegLib* operator->() const { return lib.load(std::memory_order_acquire); }
} ff;
FMOD::System* sSound = nullptr;
u32 sTracks[2] = {0, 1};
u32 sTrackCount = 1;
Str sError;
Str sLog;
// Every open handle. The players that hold them live in the engine's heaps, which the leak
// checker does not search; the handles still open when the program leaves are closed from here.
Vec<BINK*> sOpen;
double (*sClock)() = nullptr;
double sFixedStep = 0;
double sFixedNow = 0;

double Now() {
    if (sClock) return sClock();
    if (sFixedStep > 0) return sFixedNow;
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

const char* ErrText(int code) {
    thread_local char text[AV_ERROR_MAX_STRING_SIZE];
    ff->av_strerror(code, text, sizeof text);
    return text;
}

void Log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* fmt, ...) {
    char line[160];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    if (sLog.size() < 65536) { sLog += line; sLog += "\n"; }
}

enum { kNoJob, kQueued, kRunning, kDone }; // a file's demuxing on the demuxer's thread

struct Packet {
    Vec<u8> data;
    bool key = false;
};

struct Track {
    Vec<s16> pcm; // stereo frames
    Vec<u8> bank; // the sound kit's one-sound bank around it
    FMOD::Sound* sound = nullptr;
    FMOD::Channel* channel = nullptr;
    float volume = 1;
};

// A file read from memory. A damaged packet size can send FFmpeg's NUT reader back over the same bytes
// for ever; with every seek passed here, the reads are held to a budget and then end the file.
struct MemReader {
    const u8* data;
    size_t size, pos;
    size_t served = 0;
    bool overrun = false;
    size_t Budget() const { return 16 * size + (256u << 10); }
};
constexpr char kSentBack[] = "damaged: a packet's size sends the reader back";

int ReadMem(void* opaque, uint8_t* buf, int n) {
    auto* m = static_cast<MemReader*>(opaque);
    if (m->overrun || m->pos >= m->size) return AVERROR_EOF;
    const size_t take = std::min(size_t(n), m->size - m->pos);
    if ((m->served += take) > m->Budget()) {
        m->overrun = true;
        return AVERROR_EOF;
    }
    std::memcpy(buf, m->data + m->pos, take);
    m->pos += take;
    return int(take);
}

int64_t SeekMem(void* opaque, int64_t offset, int whence) {
    auto* m = static_cast<MemReader*>(opaque);
    if (whence == AVSEEK_SIZE) return int64_t(m->size);
    if (m->overrun) return -1;
    int64_t at = offset;
    if ((whence & 3) == SEEK_CUR) at += int64_t(m->pos);
    else if ((whence & 3) == SEEK_END) at += int64_t(m->size);
    if (at < 0 || at > int64_t(m->size)) return -1;
    m->pos = size_t(at);
    return at;
}

void PutBE32(u8* p, u32 v) {
    p[0] = u8(v >> 24), p[1] = u8(v >> 16), p[2] = u8(v >> 8), p[3] = u8(v);
}
void PutLE32(u8* p, u32 v) {
    p[0] = u8(v), p[1] = u8(v >> 8), p[2] = u8(v >> 16), p[3] = u8(v >> 24);
}
void PutLE16(u8* p, u32 v) {
    p[0] = u8(v), p[1] = u8(v >> 8);
}

// A sample bank of the sound kit holding one WAV sound (the stereo frames from `from` on):
// header, one entry, the WAV.
Vec<u8> MakeBank(const Vec<s16>& pcm, size_t from) {
    using namespace soundkit;
    from = std::min(from, pcm.size() / 2);
    const u32 dataBytes = u32((pcm.size() - from * 2) * 2), wavBytes = 44 + dataBytes;
    const u32 at = kBankHeaderSize + kBankEntrySize;
    Vec<u8> b(at + wavBytes, 0);
    std::memcpy(b.data(), kBankMagic, 4);
    PutBE32(&b[4], kBankVersion);
    PutBE32(&b[8], 1);
    PutBE32(&b[kBankHeaderSize], at);
    PutBE32(&b[kBankHeaderSize + 4], wavBytes);
    std::memcpy(&b[kBankHeaderSize + 8], "movie", 5);
    u8* w = &b[at];
    std::memcpy(w, "RIFF", 4);
    PutLE32(w + 4, 36 + dataBytes);
    std::memcpy(w + 8, "WAVEfmt ", 8);
    PutLE32(w + 16, 16);
    PutLE16(w + 20, 1);
    PutLE16(w + 22, 2);
    PutLE32(w + 24, kRate);
    PutLE32(w + 28, kRate * 4);
    PutLE16(w + 32, 4);
    PutLE16(w + 34, 16);
    std::memcpy(w + 36, "data", 4);
    PutLE32(w + 40, dataBytes);
    if (dataBytes) std::memcpy(w + 44, pcm.data() + from * 2, dataBytes);
    return b;
}
} // namespace

struct BinkState {
    Str label;
    // the file's bytes: the disc read's (owned) or the caller's
    Vec<u8> owned;
    const u8* bytes = nullptr;
    u32 size = 0;
    DVDFileInfo file{};
    bool fileOpen = false;
    std::atomic<int> readState{0}; // 0 reading, 1 in, -1 failed
    // What the demuxer found, and its reports: held until the thread that opened the movie takes them.
    struct Found {
        u32 width = 0, height = 0, frames = 0, rate = 0, rateDiv = 0, tracks = 0;
    } found;
    Str held;
    int job = kNoJob;             // kNoJob, kQueued, kRunning or kDone: under sJobLock
    bool jobOk = false;           // the demuxer's answer, once kDone
    BinkState* nextJob = nullptr; // the queue
    bool parsed = false;          // taken by the opener: from here on the state is its alone
    bool broken = false;
    u32 tracks[2] = {0, 1};
    u32 trackCount = 1;

    Vec<Packet> video;
    Vec<Track> audio;
    AVCodecParameters* par = nullptr;
    AVRational timeBase{1, 30};
    AVCodecContext* dec = nullptr;
    SwsContext* sws = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* scaled = nullptr; // the picture converted, before its rows go to the caller's planes
    int decoded = -1;  // index of the last packet given to the decoder
    int pictured = -1; // the packet whose picture `frame` holds
    bool hasAlpha = false;

    BINKFRAMEBUFFERS fb{};
    BINKFRAMEBUFFERS* registeredFb = nullptr; // the caller's record: told which set was decoded
    bool registered = false;
    u32 nextSet = 0;

    double start = 0;     // clock time of frame 1
    bool started = false; // the first frame has been shown (the clock runs)
    int pause = 0;
    double pausedAt = 0;
    bool soundStarted = false;
};

namespace {
// Held with the movie's state and told by Ready, on the thread that plays the movie, in order.
void Report(BinkState* s, const char* what) {
    try {
        s->held += "movie: ";
        s->held += s->label;
        s->held += ": ";
        s->held += what;
        s->held += "\n";
    } catch (const std::bad_alloc&) {
        OSReport("movie: %s: %s\n", s->label.c_str(), what);
    }
}

void TellHeld(BinkState* s) {
    // one line at a time: OSReport's buffer is smaller than what a damaged file can log
    size_t at = 0;
    while (at < s->held.size()) {
        size_t end = s->held.find('\n', at);
        if (end == Str::npos) end = s->held.size();
        OSReport("%.*s\n", int(end - at), s->held.c_str() + at);
        at = end + 1;
    }
    Str().swap(s->held);
}

void FreeCodec(BinkState* s) {
    if (s->sws) ff->sws_freeContext(s->sws);
    if (s->frame) ff->av_frame_free(&s->frame);
    if (s->scaled) ff->av_frame_free(&s->scaled);
    if (s->dec) ff->avcodec_free_context(&s->dec);
    if (s->par) ff->avcodec_parameters_free(&s->par);
    s->sws = nullptr;
}

// Decodes a sound stream's packets to 48 kHz stereo.
bool DecodeSound(BinkState* s, AVFormatContext* fmt, int index, const Vec<AVPacket*>& packets,
                 Track* out) {
    const AVCodecParameters* par = fmt->streams[index]->codecpar;
    const AVCodec* codec = ff->avcodec_find_decoder(par->codec_id);
    if (!codec) return false;
    AVCodecContext* c = ff->avcodec_alloc_context3(codec);
    SwrContext* swr = nullptr;
    AVFrame* f = ff->av_frame_alloc();
    bool ok = c && f && ff->avcodec_parameters_to_context(c, par) >= 0 &&
              ff->avcodec_open2(c, codec, nullptr) >= 0 && c->sample_rate >= 1000 &&
              c->sample_rate <= 192000 && c->ch_layout.nb_channels >= 1 && c->ch_layout.nb_channels <= 8;
    if (ok) {
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        ok = ff->swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, kRate, &c->ch_layout, c->sample_fmt,
                                     c->sample_rate, 0, nullptr) >= 0 &&
             ff->swr_init(swr) >= 0;
    }
    const size_t maxFrames = size_t(kMaxSoundSeconds * kRate);
    auto drain = [&]() {
        while (ok && ff->avcodec_receive_frame(c, f) >= 0) {
            const int room = ff->swr_get_out_samples(swr, f->nb_samples);
            if (room <= 0) continue;
            const size_t at = out->pcm.size();
            if (at / 2 + size_t(room) > maxFrames) {
                Report(s, "a sound track longer than an hour; the rest is left out");
                ok = false;
                break;
            }
            out->pcm.resize(at + size_t(room) * 2);
            u8* dst = reinterpret_cast<u8*>(out->pcm.data() + at);
            const int got =
                ff->swr_convert(swr, &dst, room, const_cast<const u8**>(f->extended_data), f->nb_samples);
            out->pcm.resize(at + size_t(got > 0 ? got : 0) * 2);
        }
    };
    for (AVPacket* p : packets) {
        if (!ok) break;
        if (p->stream_index != index) continue;
        if (ff->avcodec_send_packet(c, p) < 0) continue; // a damaged packet is left out
        drain();
    }
    if (ok) {
        ff->avcodec_send_packet(c, nullptr);
        drain();
    }
    ff->swr_free(&swr);
    ff->av_frame_free(&f);
    ff->avcodec_free_context(&c);
    return ok || !out->pcm.empty();
}

bool ParseHeld(BinkState* s);

// The container and codings the toolkit writes; nothing else reaches FFmpeg's parsers and decoders.
constexpr char kNutId[] = "nut/multimedia container"; // with its closing zero, the file's first bytes

bool PlayedCoding(const AVCodecParameters* p) {
    if (p->codec_type == AVMEDIA_TYPE_VIDEO)
        return p->codec_id == AV_CODEC_ID_MPEG4 || p->codec_id == AV_CODEC_ID_RAWVIDEO;
    return p->codec_type == AVMEDIA_TYPE_AUDIO && p->codec_id == AV_CODEC_ID_PCM_S16LE;
}

// Reads the container: keeps the video packets, decodes the sound, fills s->found. False
// (reported) when it is not a movie the codec plays. Touches nothing but s: it may run on a worker.
bool Parse(BinkState* s) {
    if (s->size < sizeof kNutId || std::memcmp(s->bytes, kNutId, sizeof kNutId) != 0) {
        Report(s, "not a movie file: not a NUT file (the container the toolkit's movies are in)");
        return false;
    }
    const char* missing = "";
    const FfmpegLib* lib = Ffmpeg_Load(&missing);
    if (!lib) {
        Report(s, missing);
        return false;
    }
    ff.lib.store(lib, std::memory_order_release);
    Ffmpeg_HoldLog(&s->held, s->label.c_str());
    const bool ok = ParseHeld(s);
    Ffmpeg_HoldLog(nullptr);
    return ok;
}

bool ParseHeld(BinkState* s) {
    MemReader mem{s->bytes, s->size, 0};
    const int kBuf = 4096;
    u8* buf = static_cast<u8*>(ff->av_malloc(kBuf));
    AVIOContext* io = buf ? ff->avio_alloc_context(buf, kBuf, 0, &mem, ReadMem, nullptr, SeekMem) : nullptr;
    AVFormatContext* fmt = ff->avformat_alloc_context();
    if (!io || !fmt) {
        if (io)
            ff->avio_context_free(&io);
        else
            ff->av_free(buf);
        ff->avformat_free_context(fmt);
        Report(s, "no memory to read it");
        return false;
    }
    io->direct = 1; // every seek reaches SeekMem, none stays inside the buffer
    fmt->pb = io;
    fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    char why[160] = "";
    const unsigned errorsBefore = Ffmpeg_ErrorCount(); // FFmpeg's own reports of damage while it reads
    // the NUT reader named: FFmpeg probes no other reader; each stream is checked before any decoder opens
    const AVInputFormat* nut = ff->av_find_input_format("nut");
    int r = -1;
    if (!nut) {
        ff->avformat_free_context(fmt);
        fmt = nullptr;
        std::snprintf(why, sizeof why, "FFmpeg's libraries here read no NUT files");
    } else if ((r = ff->avformat_open_input(&fmt, nullptr, nut, nullptr)) < 0) { // frees fmt on failure
        std::snprintf(why, sizeof why, "not a movie file (%s)", ErrText(r));
    }
    for (unsigned i = 0; r >= 0 && !why[0] && i < fmt->nb_streams; ++i) {
        const AVCodecParameters* p = fmt->streams[i]->codecpar;
        if (!PlayedCoding(p)) {
            const AVCodecDescriptor* d = ff->avcodec_descriptor_get(p->codec_id);
            std::snprintf(why, sizeof why,
                          "its stream %u is coded as %s, not one the codec plays (MPEG-4 or RGB pictures, "
                          "16-bit PCM sound)",
                          i + 1, d ? d->name : "something unknown");
        }
    }
    if (r >= 0 && !why[0] && (r = ff->avformat_find_stream_info(fmt, nullptr)) < 0)
        std::snprintf(why, sizeof why, "its streams cannot be read (%s)", ErrText(r));
    int videoIndex = -1;
    Vec<int> soundIndex;
    if (!why[0]) {
        for (unsigned i = 0; i < fmt->nb_streams; ++i) {
            const AVCodecParameters* p = fmt->streams[i]->codecpar;
            if (p->codec_type == AVMEDIA_TYPE_VIDEO && videoIndex < 0) videoIndex = int(i);
            if (p->codec_type == AVMEDIA_TYPE_AUDIO && soundIndex.size() < kMaxTracks) soundIndex.push_back(int(i));
        }
        if (videoIndex < 0) std::snprintf(why, sizeof why, "no picture stream");
    }
    AVRational rate{0, 1};
    if (!why[0]) {
        const AVStream* v = fmt->streams[videoIndex];
        const AVCodecParameters* p = v->codecpar;
        rate = v->avg_frame_rate.num > 0 ? v->avg_frame_rate : v->r_frame_rate;
        const double fps = rate.den > 0 ? av_q2d(rate) : 0;
        if (p->width < 1 || p->height < 1 || u32(p->width) > kMaxSide || u32(p->height) > kMaxSide)
            std::snprintf(why, sizeof why, "a picture of %dx%d (1 to %u each way)", p->width, p->height, kMaxSide);
        else if (!(fps >= 1 && fps <= 120))
            std::snprintf(why, sizeof why, "%g frames a second (1 to 120)", fps);
        else if (!ff->avcodec_find_decoder(p->codec_id))
            std::snprintf(why, sizeof why, "a picture coding the codec does not know");
    }
    Vec<AVPacket*> soundPackets;
    bool truncated = false;
    if (!why[0]) {
        AVPacket* pk = ff->av_packet_alloc();
        while (pk && (r = ff->av_read_frame(fmt, pk)) >= 0) {
            if (pk->stream_index == videoIndex && s->video.size() < kMaxFrames) {
                Packet p;
                p.data.assign(pk->data, pk->data + pk->size);
                p.key = (pk->flags & AV_PKT_FLAG_KEY) != 0;
                s->video.push_back(std::move(p));
            } else if (pk->stream_index != videoIndex) {
                for (int si : soundIndex)
                    if (pk->stream_index == si)
                        if (AVPacket* copy = ff->av_packet_clone(pk)) soundPackets.push_back(copy);
            }
            ff->av_packet_unref(pk);
        }
        // a cut file often just ends early: FFmpeg then logs what it could not read, but returns the end
        truncated = pk && (r != AVERROR_EOF || Ffmpeg_ErrorCount() != errorsBefore || mem.overrun);
        ff->av_packet_free(&pk);
        if (s->video.empty()) std::snprintf(why, sizeof why, "no pictures in it");
        else if (!s->video[0].key) std::snprintf(why, sizeof why, "its first picture is not a key frame");
    }
    if (!why[0]) {
        s->par = ff->avcodec_parameters_alloc();
        ff->avcodec_parameters_copy(s->par, fmt->streams[videoIndex]->codecpar);
        const AVPixFmtDescriptor* d = ff->av_pix_fmt_desc_get(AVPixelFormat(s->par->format));
        s->hasAlpha = d && (d->flags & AV_PIX_FMT_FLAG_ALPHA);
        for (int si : soundIndex) {
            Track t;
            if (!DecodeSound(s, fmt, si, soundPackets, &t)) Report(s, "a sound track cannot be decoded; it stays silent");
            s->audio.push_back(std::move(t));
        }
    }
    for (AVPacket* p : soundPackets)
        ff->av_packet_free(&p);
    if (mem.overrun && why[0]) std::snprintf(why, sizeof why, "%s over the file again and again", kSentBack);
    if (fmt) ff->avformat_close_input(&fmt);
    if (io) {
        ff->av_freep(&io->buffer);
        ff->avio_context_free(&io);
    }
    if (why[0]) {
        Report(s, why);
        s->video.clear();
        return false;
    }
    if (truncated) {
        char t[96];
        std::snprintf(t, sizeof t, "%s: it ends after %zu frames", mem.overrun ? kSentBack : "cut short",
                      s->video.size());
        Report(s, t);
    }
    s->found.width = u32(s->par->width);
    s->found.height = u32(s->par->height);
    s->found.frames = u32(s->video.size());
    s->found.rate = u32(rate.num);
    s->found.rateDiv = u32(rate.den);
    s->found.tracks = u32(s->audio.size());
    return true;
}

double FrameSeconds(const BINK* b) {
    return b->FrameRate ? double(b->FrameRateDiv) / double(b->FrameRate) : 1.0 / 30;
}

// Starts the tracks at the current frame's place in the sound.
void StartSound(BinkState* s, const BINK* b) {
    if (s->soundStarted || !sSound) return;
    s->soundStarted = true;
    const size_t from = size_t(double(b->FrameNum - 1) * FrameSeconds(b) * kRate);
    for (u32 i = 0; i < s->trackCount; ++i) {
        const u32 t = s->tracks[i];
        if (t >= s->audio.size() || s->audio[t].pcm.size() <= from * 2) continue;
        Track& tr = s->audio[t];
        tr.bank = MakeBank(tr.pcm, from);
        FMOD_CREATESOUNDEXINFO ex{};
        ex.cbsize = sizeof ex;
        ex.length = u32(tr.bank.size());
        if (sSound->createSound(reinterpret_cast<const char*>(tr.bank.data()), FMOD_OPENMEMORY_POINT | FMOD_2D,
                                &ex, &tr.sound) != FMOD_OK) {
            tr.sound = nullptr;
            continue;
        }
        if (sSound->playSound(FMOD_CHANNEL_FREE, tr.sound, true, &tr.channel) == FMOD_OK && tr.channel) {
            tr.channel->setVolume(tr.volume);
            tr.channel->setPaused(s->pause > 0);
        }
    }
}

void StopSound(BinkState* s) {
    for (Track& t : s->audio) {
        if (t.channel) t.channel->stop();
        if (t.sound) t.sound->release();
        t.channel = nullptr;
        t.sound = nullptr;
    }
    s->soundStarted = false;
}

// The picture jumped (a seek, or the loop back to the first frame): the sound follows it.
void RestartSound(BinkState* s, const BINK* b) {
    if (!s->soundStarted) return;
    StopSound(s);
    StartSound(s, b);
}

bool JobOver(BinkState* s, bool wait);

// Headless at a fixed step the run is a recording: a movie whose file is in is demuxed by the
// time the frame asks, however busy the machine.
bool WaitForDemux() {
    return sFixedStep > 0;
}

// The file has arrived: demux it (once), or take what the demuxer's thread found. False while the
// file is read or demuxed (`wait` false: the demuxing is not waited for) and when it is broken.
bool Ready(BINK* b, bool wait = true) {
    BinkState* s = b->state;
    if (s->parsed) return !s->broken;
    const int read = s->readState.load();
    if (read == 0 || !JobOver(s, wait)) return false;
    s->parsed = true;
    if (s->fileOpen) {
        DVDClose(&s->file);
        s->fileOpen = false;
    }
    bool ok = read > 0;
    if (!ok) Report(s, s->size == 0 ? "the file is empty" : "the file cannot be read");
    else ok = s->job == kDone ? s->jobOk : Parse(s);
    TellHeld(s);
    if (!ok) {
        s->broken = true;
        b->Frames = b->FrameNum = 1; // ends at once
        return false;
    }
    b->Width = s->found.width;
    b->Height = s->found.height;
    b->Frames = s->found.frames;
    b->FrameRate = s->found.rate;
    b->FrameRateDiv = s->found.rateDiv;
    b->NumTracks = s->found.tracks;
    return true;
}

bool OpenDecoder(BinkState* s) {
    if (s->dec) return true;
    const AVCodec* codec = ff->avcodec_find_decoder(s->par->codec_id);
    s->dec = codec ? ff->avcodec_alloc_context3(codec) : nullptr;
    s->frame = ff->av_frame_alloc();
    if (!s->dec || !s->frame || ff->avcodec_parameters_to_context(s->dec, s->par) < 0) return false;
    s->dec->thread_count = 1;
    if (ff->avcodec_open2(s->dec, codec, nullptr) < 0) {
        ff->avcodec_free_context(&s->dec);
        return false;
    }
    return true;
}

// Decodes packet i into s->frame (from the nearest key frame when not next in line).
bool DecodeTo(BinkState* s, int i) {
    if (i == s->pictured) return true;
    if (!OpenDecoder(s)) return false;
    int from = s->decoded + 1;
    if (i < from || s->decoded < 0) {
        from = i;
        while (from > 0 && !s->video[size_t(from)].key)
            --from;
        ff->avcodec_flush_buffers(s->dec);
    }
    bool got = false;
    AVPacket* pk = ff->av_packet_alloc();
    for (int k = from; k <= i && pk; ++k) {
        const Packet& p = s->video[size_t(k)];
        pk->data = const_cast<u8*>(p.data.data());
        pk->size = int(p.data.size());
        got = false;
        if (ff->avcodec_send_packet(s->dec, pk) >= 0) {
            ff->av_frame_unref(s->frame);
            got = ff->avcodec_receive_frame(s->dec, s->frame) >= 0;
        }
        s->decoded = k;
    }
    ff->av_packet_free(&pk);
    s->pictured = got ? i : -1;
    return got;
}

// ---- the demuxer's thread --------------------------------------------------------------------
// One thread, started by the first movie opened by name, demuxes the files whose reads have ended,
// one at a time in the order they ended. Its primitives are never destroyed: it waits on them
// until the program ends.
pthread_mutex_t sJobLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t sJobWork = PTHREAD_COND_INITIALIZER;
pthread_cond_t sJobDone = PTHREAD_COND_INITIALIZER;
BinkState* sQueueHead = nullptr;
BinkState* sQueueTail = nullptr;
BinkState* sRunning = nullptr;
bool sWorkerStarted = false;
bool sWorkerFailed = false;
bool sHeld = false; // a test holds the thread back

void* ParseMain(void*) {
    pthread_mutex_lock(&sJobLock);
    for (;;) {
        while (!sQueueHead || sHeld)
            pthread_cond_wait(&sJobWork, &sJobLock);
        BinkState* s = sQueueHead;
        sQueueHead = s->nextJob;
        if (!sQueueHead) sQueueTail = nullptr;
        s->nextJob = nullptr;
        s->job = kRunning;
        sRunning = s;
        pthread_mutex_unlock(&sJobLock);
        const bool ok = Parse(s);
        if (ok) { // and the first picture, for the first BinkDoFrame
            Ffmpeg_HoldLog(&s->held, s->label.c_str());
            DecodeTo(s, 0);
            Ffmpeg_HoldLog(nullptr);
        }
        pthread_mutex_lock(&sJobLock);
        s->jobOk = ok;
        s->job = kDone;
        sRunning = nullptr;
        pthread_cond_broadcast(&sJobDone);
    }
    return nullptr;
}

// On the opener's thread: without the thread, files are demuxed by the first call that needs them.
void StartParser() {
    pthread_mutex_lock(&sJobLock);
    if (!sWorkerStarted && !sWorkerFailed) {
        pthread_t t;
        if (pthread_create(&t, nullptr, ParseMain, nullptr) == 0) {
            pthread_setname_np(t, "movie demux");
            pthread_detach(t);
            sWorkerStarted = true;
        } else {
            sWorkerFailed = true;
        }
    }
    pthread_mutex_unlock(&sJobLock);
}

// From the disc's read callback, before the file is marked as in.
void QueueParse(BinkState* s) {
    pthread_mutex_lock(&sJobLock);
    if (sWorkerStarted) {
        s->job = kQueued;
        if (sQueueTail) sQueueTail->nextJob = s;
        else sQueueHead = s;
        sQueueTail = s;
        pthread_cond_signal(&sJobWork);
    }
    pthread_mutex_unlock(&sJobLock);
}

// True once s has no demuxing under way or queued; waits for it when `wait`.
bool JobOver(BinkState* s, bool wait) {
    pthread_mutex_lock(&sJobLock);
    while (wait && (s->job == kQueued || s->job == kRunning))
        pthread_cond_wait(&sJobDone, &sJobLock);
    const bool over = s->job == kNoJob || s->job == kDone;
    pthread_mutex_unlock(&sJobLock);
    return over;
}

// The handle goes: a queued demuxing is dropped, one under way is waited for.
void DropJob(BinkState* s) {
    pthread_mutex_lock(&sJobLock);
    if (s->job == kQueued) {
        BinkState* prev = nullptr;
        for (BinkState* q = sQueueHead; q; prev = q, q = q->nextJob)
            if (q == s) {
                (prev ? prev->nextJob : sQueueHead) = s->nextJob;
                if (sQueueTail == s) sQueueTail = prev;
                break;
            }
        s->nextJob = nullptr;
        s->job = kNoJob;
    }
    while (s->job == kRunning)
        pthread_cond_wait(&sJobDone, &sJobLock);
    pthread_mutex_unlock(&sJobLock);
}

void ToPlanes(BinkState* s, BINK* b) {
    const AVFrame* f = s->frame;
    if (f->width != int(b->Width) || f->height != int(b->Height)) return; // a picture of another size is left out
    BINKFRAMEPLANESET& set = s->fb.Frames[s->nextSet];
    const AVPixelFormat want = s->hasAlpha && set.APlane.Buffer ? AV_PIX_FMT_YUVA420P : AV_PIX_FMT_YUV420P;
    s->sws = ff->sws_getCachedContext(s->sws, f->width, f->height, AVPixelFormat(f->format), f->width,
                                      f->height, want, SWS_POINT, nullptr, nullptr, nullptr);
    if (!s->sws) return;
    u8* dst[4] = {static_cast<u8*>(set.YPlane.Buffer), static_cast<u8*>(set.cBPlane.Buffer),
                  static_cast<u8*>(set.cRPlane.Buffer), static_cast<u8*>(set.APlane.Buffer)};
    int pitch[4] = {int(set.YPlane.BufferPitch), int(set.cBPlane.BufferPitch), int(set.cRPlane.BufferPitch),
                    int(set.APlane.BufferPitch)};
    if (!dst[0] || !dst[1] || !dst[2]) return;
    // The scaler writes whole vector lanes, past the end of a row and of the last row (14 bytes past
    // a plane of exactly its size were seen): it converts into a frame of FFmpeg's own, padded for
    // that, and each row is copied into the caller's plane at its pitch.
    const int planes = want == AV_PIX_FMT_YUVA420P ? 4 : 3;
    const int cw = (f->width + 1) / 2, ch = (f->height + 1) / 2;
    const int width[4] = {f->width, cw, cw, f->width}, height[4] = {f->height, ch, ch, f->height};
    for (int p = 0; p < planes; ++p)
        if (pitch[p] < width[p]) return; // a plane narrower than the picture is left alone
    AVFrame* out = s->scaled;
    if (!out || out->format != want || out->width != f->width || out->height != f->height) {
        if (!out && !(out = s->scaled = ff->av_frame_alloc())) return;
        ff->av_frame_unref(out);
        out->format = want;
        out->width = f->width;
        out->height = f->height;
        if (ff->av_frame_get_buffer(out, 0) < 0) {
            ff->av_frame_unref(out);
            return;
        }
    }
    ff->sws_scale(s->sws, f->data, f->linesize, 0, f->height, out->data, out->linesize);
    for (int p = 0; p < planes; ++p)
        for (int y = 0; y < height[p]; ++y)
            std::memcpy(dst[p] + size_t(y) * size_t(pitch[p]), out->data[p] + size_t(y) * size_t(out->linesize[p]),
                        size_t(width[p]));
    s->fb.FrameNum = s->nextSet;
    if (s->registeredFb) s->registeredFb->FrameNum = s->nextSet;
    s->nextSet = (s->nextSet + 1) % 2;
}

HBINK NewHandle(const char* label) {
    BINK* b = New<BINK>();
    if (!b) return nullptr;
    b->state = New<BinkState>();
    if (!b->state) {
        Delete(b);
        return nullptr;
    }
    b->state->label = label;
    b->state->trackCount = sTrackCount;
    b->state->tracks[0] = sTracks[0];
    b->state->tracks[1] = sTracks[1];
    b->Frames = 1;
    b->FrameNum = 1;
    b->FrameRate = 30;
    b->FrameRateDiv = 1;
    try {
        sOpen.push_back(b);
    } catch (const std::bad_alloc&) {
        Delete(b->state);
        Delete(b);
        return nullptr;
    }
    return b;
}

void ReadDone(s32 result, DVDFileInfo* info) {
    auto* s = static_cast<BinkState*>(info->cb.userData);
    const bool in = result >= 0 && u32(result) >= s->size;
    if (in) QueueParse(s);
    s->readState.store(in ? 1 : -1);
}
} // namespace

void* BinkOpenSoundKit(void* system) {
    return system;
}

int BinkSetSoundSystem(BINKSNDSYSOPEN open, void* param) {
    sSound = static_cast<FMOD::System*>(open ? open(param) : nullptr);
    return 1;
}

void BinkSetMemory(void* (*)(u32), void (*)(void*)) {}

void BinkSetSoundTrack(u32 count, const u32* tracks) {
    Log("BinkSetSoundTrack(%u, %u, %u)", count, count > 0 ? tracks[0] : 0, count > 1 ? tracks[1] : 0);
    sTrackCount = count > 2 ? 2 : count;
    for (u32 i = 0; i < sTrackCount; ++i)
        sTracks[i] = tracks[i];
}

const char* BinkGetError() {
    return sError.c_str();
}

HBINK BinkOpen(const char* name, u32 flags) {
    Log("BinkOpen(%s, %x)", name ? name : "", flags);
    sError.clear();
    if (!name || (flags & BINK_OPEN_FROM_MEMORY)) {
        sError = "no file name";
        return nullptr;
    }
    DVDFileInfo file{};
    if (!DVDOpen(name, &file)) {
        sError = "no such file on the disc";
        return nullptr;
    }
    // The file is held whole while it plays: its length is checked before that memory is taken.
    if (file.length > kMaxMovieBytes) {
        DVDClose(&file);
        sError = "the file is " + Str(std::to_string(file.length).c_str()) + " bytes, more than a movie can be (" +
                 Str(std::to_string(kMaxMovieBytes).c_str()) + "): it is damaged";
        return nullptr;
    }
    HBINK b = NewHandle(name);
    if (!b) {
        DVDClose(&file);
        sError = "no memory";
        return nullptr;
    }
    StartParser();
    BinkState* s = b->state;
    s->file = file;
    s->fileOpen = true;
    s->size = file.length;
    s->owned.resize(size_t(file.length) + 32);
    s->bytes = s->owned.data();
    s->file.cb.userData = s;
    if (file.length == 0 || !DVDReadAsyncPrio(&s->file, s->owned.data(), s32((file.length + 31) & ~31u), 0, ReadDone, 2))
        s->readState.store(-1);
    return b;
}

HBINK BinkOpenMemory(const void* image, u32 bytes, const char* label, u32 flags) {
    Log("BinkOpen(%s, %x)", label ? label : "memory", flags);
    sError.clear();
    if (!image || bytes == 0) {
        sError = "no movie in memory";
        return nullptr;
    }
    HBINK b = NewHandle(label ? label : "movie in memory");
    if (!b) return nullptr;
    b->state->bytes = static_cast<const u8*>(image);
    b->state->size = bytes;
    b->state->readState.store(1);
    Ready(b);
    return b;
}

void BinkClose(HBINK b) {
    if (!b) return;
    for (size_t i = 0; i < sOpen.size(); ++i)
        if (sOpen[i] == b) {
            sOpen.erase(sOpen.begin() + long(i));
            break;
        }
    BinkState* s = b->state;
    if (s->fileOpen) DVDClose(&s->file); // cancels a read under way
    DropJob(s);
    StopSound(s);
    FreeCodec(s);
    Delete(s);
    Delete(b);
}

void BinkGetFrameBuffersInfo(HBINK b, BINKFRAMEBUFFERS* fb) {
    if (!b || !fb) return;
    Ready(b);
    *fb = BINKFRAMEBUFFERS{};
    fb->TotalFrames = 2;
    fb->YABufferWidth = b->Width;
    fb->YABufferHeight = b->Height;
    fb->cRcBBufferWidth = (b->Width + 1) / 2;
    fb->cRcBBufferHeight = (b->Height + 1) / 2;
    for (BINKFRAMEPLANESET& set : fb->Frames) {
        set.YPlane.Allocate = set.cRPlane.Allocate = set.cBPlane.Allocate = 1;
        set.APlane.Allocate = b->state->hasAlpha ? 1 : 0;
    }
}

void BinkRegisterFrameBuffers(HBINK b, BINKFRAMEBUFFERS* fb) {
    if (!b || !fb) return;
    b->state->fb = *fb;
    b->state->registeredFb = fb;
    b->state->registered = fb->YABufferWidth == b->Width && fb->YABufferHeight == b->Height;
}

s32 BinkDoFrame(HBINK b) {
    if (!b || !Ready(b)) return -1;
    BinkState* s = b->state;
    if (!s->started) {
        s->started = true;
        s->start = Now() - (s->pause ? Now() - s->pausedAt : 0) - double(b->FrameNum - 1) * FrameSeconds(b);
    }
    StartSound(s, b);
    if (!s->registered || b->FrameNum < 1 || b->FrameNum > b->Frames) return -1;
    Ffmpeg_HoldLog(nullptr, s->label.c_str());
    const bool decoded = DecodeTo(s, int(b->FrameNum) - 1);
    Ffmpeg_HoldLog(nullptr);
    if (!decoded) return -1; // a damaged picture: the last one stays
    ToPlanes(s, b);
    return 0;
}

void BinkNextFrame(HBINK b) {
    if (!b) return;
    b->FrameNum = b->FrameNum >= b->Frames ? 1 : b->FrameNum + 1;
    if (b->FrameNum == 1 && b->state->started) { // looped
        b->state->start = Now();
        RestartSound(b->state, b);
    }
}

s32 BinkWait(HBINK b) {
    if (!b || !Ready(b, WaitForDemux())) return 1;
    BinkState* s = b->state;
    if (!s->started) return 0;
    if (s->pause) return 1;
    return Now() < s->start + double(b->FrameNum - 1) * FrameSeconds(b) ? 1 : 0;
}

s32 BinkShouldSkip(HBINK b) {
    if (!b || !Ready(b, WaitForDemux()) || !b->state->started || b->state->pause || b->FrameNum >= b->Frames)
        return 0;
    return Now() >= b->state->start + double(b->FrameNum) * FrameSeconds(b) ? 1 : 0;
}

void BinkGoto(HBINK b, u32 frame, s32 flags) {
    Log("BinkGoto(%u, %d)", frame, flags);
    if (!b) return;
    Ready(b);
    if (frame < 1) frame = 1;
    if (frame > b->Frames) frame = b->Frames;
    b->FrameNum = frame;
    if (b->state->started) b->state->start = Now() - double(frame - 1) * FrameSeconds(b);
    RestartSound(b->state, b);
}

s32 BinkPause(HBINK b, s32 pause) {
    Log("BinkPause(%d)", pause);
    if (!b) return 0;
    BinkState* s = b->state;
    if (pause && !s->pause) {
        s->pause = 1;
        s->pausedAt = Now();
    } else if (!pause && s->pause) {
        s->pause = 0;
        s->start += Now() - s->pausedAt;
    }
    if (s->parsed) // the tracks are the demuxer's until then
        for (Track& t : s->audio)
            if (t.channel) t.channel->setPaused(pause != 0);
    return pause;
}

void BinkSetVolume(HBINK b, u32 track, s32 volume) {
    Log("BinkSetVolume(%u, %d)", track, volume);
    if (!b) return;
    const float v = std::fmin(std::fmax(float(volume) / 32768.0f, 0.0f), 1.0f);
    BinkState* s = b->state;
    if (!s->parsed || track >= s->audio.size()) return;
    s->audio[track].volume = v;
    if (s->audio[track].channel) s->audio[track].channel->setVolume(v);
}

s32 BinkHost_Loading(HBINK b) {
    if (!b) return -1;
    if (Ready(b, WaitForDemux())) return 0;
    return b->state->parsed ? -1 : 1;
}

u32 BinkHost_OpenCount() {
    return u32(sOpen.size());
}

void BinkHost_CloseAll() {
    while (!sOpen.empty())
        BinkClose(sOpen.back());
    Vec<BINK*>().swap(sOpen);
}

void BinkHost_SetClock(double (*now)()) {
    sClock = now;
}
void BinkHost_SetFixedStep(double seconds) {
    sFixedStep = seconds;
}
void BinkHost_EndOfFrame() {
    if (sFixedStep > 0) sFixedNow += sFixedStep;
}
void BinkHost_LoadCodecAhead() {
    Ffmpeg_LoadAhead();
}
void BinkHost_WaitForDemux() {
    pthread_mutex_lock(&sJobLock);
    while ((sQueueHead && !sHeld) || sRunning)
        pthread_cond_wait(&sJobDone, &sJobLock);
    pthread_mutex_unlock(&sJobLock);
}
void BinkHost_HoldDemux(bool on) {
    pthread_mutex_lock(&sJobLock);
    sHeld = on;
    pthread_cond_broadcast(&sJobWork);
    pthread_mutex_unlock(&sJobLock);
}
void BinkHost_SetReadError(HBINK b, bool on) {
    if (b) b->ReadError = on ? 1 : 0;
}
const char* BinkHost_CallLog() {
    return sLog.c_str();
}
void BinkHost_ClearCallLog() {
    sLog.clear();
}
const s16* BinkHost_TrackPcm(HBINK b, u32 track, u32* frames) {
    if (frames) *frames = 0;
    if (!b || !Ready(b) || track >= b->state->audio.size()) return nullptr;
    if (frames) *frames = u32(b->state->audio[track].pcm.size() / 2);
    return b->state->audio[track].pcm.data();
}
