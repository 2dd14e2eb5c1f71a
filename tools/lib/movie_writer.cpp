/*
 * Encodes pictures and stereo sound into a NUT file held in memory, calling FFmpeg through a table
 * of loaded functions. The encoder sets up one coder and stream per track, writes the header, then
 * feeds each picture followed by the sound that belongs beside it. Packets go from coder to muxer
 * through the drain helper, and the muxer's output lands in the result vector through a write
 * callback. After setup a single success flag guards the steps, so a failure still reaches the
 * cleanup at the end.
 */
#include "tools/lib/movie_writer.h"

#include <cstring>

#include "host/movie/ffmpeg_lib.h"

namespace {
// Set before the first coder is made.
const FfmpegLib* ff = nullptr;

// The muxer's output callback: opaque is the result vector. Returning n reports the whole block as
// taken.
int WriteMem(void* opaque, uint8_t* buf, int n) {
    auto* out = static_cast<std::vector<uint8_t>*>(opaque);
    out->insert(out->end(), buf, buf + n);
    return n;
}

// Owns its codec context, while the stream belongs to the format context. It must not be copied,
// as both copies would free the same context.
struct Coder {
    AVCodecContext* c = nullptr;
    AVStream* st = nullptr;
    ~Coder() { ff->avcodec_free_context(&c); }
};

// Moves the packets a coder has ready into the file. EAGAIN (it wants more input) and EOF (it is
// flushed) are the normal ends; another error makes it fail. The write call takes over the
// packet's data, so the same packet can be filled again.
bool Drain(AVFormatContext* fmt, Coder& k, AVPacket* pk) {
    int r;
    while ((r = ff->avcodec_receive_packet(k.c, pk)) >= 0) {
        ff->av_packet_rescale_ts(pk, k.c->time_base, k.st->time_base);
        pk->stream_index = k.st->index;
        if (ff->av_interleaved_write_frame(fmt, pk) < 0) return false;
    }
    return r == AVERROR(EAGAIN) || r == AVERROR_EOF;
}
} // namespace

std::vector<uint8_t> MovieWriter_Encode(const MovieSource& src, std::string* error) {
    std::vector<uint8_t> out;
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return std::vector<uint8_t>();
    };
    const bool odd = !src.rgb && (src.width % 2 || src.height % 2); // MPEG-4 codes even sizes only
    if (src.width < 1 || src.height < 1 || odd || src.frames.empty() || src.fps < 1)
        return fail("a movie needs a picture size (even, unless RGB), frames and a frame rate");
    const char* missing = "";
    // The library table is kept after the first successful load and reused by later calls; a
    // failed load is tried again next time.
    if (!ff && !(ff = Ffmpeg_Load(&missing))) return fail(missing);
    AVFormatContext* fmt = nullptr;
    if (ff->avformat_alloc_output_context2(&fmt, nullptr, "nut", nullptr) < 0 || !fmt)
        return fail("no NUT writer");
    fmt->flags |= AVFMT_FLAG_BITEXACT;
    const int kBuf = 4096;
    // The I/O context may replace this buffer, which is why the cleanup frees it through the
    // context and not through this pointer.
    uint8_t* buf = static_cast<uint8_t*>(ff->av_malloc(kBuf));
    fmt->pb = ff->avio_alloc_context(buf, kBuf, 1, &out, nullptr, WriteMem, nullptr);
    // Marks the I/O context as the caller's, so the library leaves closing it to the cleanup
    // below.
    fmt->flags |= AVFMT_FLAG_CUSTOM_IO;

    Coder video;
    const AVPixelFormat pixels = src.rgb ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_YUV420P;
    // A named encoder wins over the two defaults, but the pixel format still follows the RGB
    // switch.
    const AVCodec* vc = !src.coding.empty()
                            ? ff->avcodec_find_encoder_by_name(src.coding.c_str())
                            : ff->avcodec_find_encoder(src.rgb ? AV_CODEC_ID_RAWVIDEO : AV_CODEC_ID_MPEG4);
    video.c = vc ? ff->avcodec_alloc_context3(vc) : nullptr;
    bool ok = video.c != nullptr;
    if (ok) {
        AVCodecContext* c = video.c;
        c->width = src.width;
        c->height = src.height;
        c->time_base = AVRational{1, src.fps};
        c->framerate = AVRational{src.fps, 1};
        c->pix_fmt = pixels;
        c->gop_size = 10;
        // Without B-frames packets leave in picture order, and a single thread keeps the result
        // independent of the machine's core count.
        c->max_b_frames = 0;
        c->thread_count = 1;
        // With the QSCALE flag the quality value sets a constant quantiser, here 2, instead of a
        // target bit rate.
        c->flags |= AV_CODEC_FLAG_BITEXACT | AV_CODEC_FLAG_QSCALE;
        c->global_quality = FF_QP2LAMBDA * 2;
        if (fmt->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ok = ff->avcodec_open2(c, vc, nullptr) >= 0;
        video.st = ok ? ff->avformat_new_stream(fmt, nullptr) : nullptr;
        // The parameters are copied after opening, because opening the coder can fill in its extra
        // data.
        ok = video.st && ff->avcodec_parameters_from_context(video.st->codecpar, c) >= 0;
        if (ok) {
            // This is a request: writing the header may choose another time base, so packets are
            // rescaled when drained.
            video.st->time_base = c->time_base;
            video.st->avg_frame_rate = c->framerate;
        }
    }
    // Sized once and never grown, so no coder is copied.
    std::vector<Coder> sound(src.tracks.size());
    const AVCodec* ac = ff->avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
    for (size_t i = 0; ok && i < src.tracks.size(); ++i) {
        sound[i].c = ac ? ff->avcodec_alloc_context3(ac) : nullptr;
        ok = sound[i].c != nullptr;
        if (!ok) break;
        AVCodecContext* c = sound[i].c;
        c->sample_rate = 48000;
        c->sample_fmt = AV_SAMPLE_FMT_S16;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        ff->av_channel_layout_copy(&c->ch_layout, &stereo);
        c->time_base = AVRational{1, 48000};
        c->flags |= AV_CODEC_FLAG_BITEXACT;
        ok = ff->avcodec_open2(c, ac, nullptr) >= 0;
        sound[i].st = ok ? ff->avformat_new_stream(fmt, nullptr) : nullptr;
        ok = sound[i].st && ff->avcodec_parameters_from_context(sound[i].st->codecpar, c) >= 0;
        if (ok) sound[i].st->time_base = c->time_base;
    }
    // The streams must all exist by now, and no packet may be written before this.
    if (ok) ok = ff->avformat_write_header(fmt, nullptr) >= 0;

    AVPacket* pk = ff->av_packet_alloc();
    AVFrame* f = ff->av_frame_alloc();
    SwsContext* sws =
        ff->sws_getContext(src.width, src.height, AV_PIX_FMT_RGB24, src.width, src.height, AV_PIX_FMT_YUV420P,
                           SWS_POINT | SWS_BITEXACT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (ok && f && sws) {
        f->format = pixels;
        f->width = src.width;
        f->height = src.height;
        ok = ff->av_frame_get_buffer(f, 0) >= 0;
    } else {
        ok = false;
    }
    // sound in blocks of a frame's length, interleaved with the pictures
    const int block = 48000 / src.fps;
    // Stereo frames already sent, per track. At 30 pictures a second a block is 1600 of them.
    std::vector<size_t> at(src.tracks.size(), 0);
    for (size_t n = 0; ok && n < src.frames.size(); ++n) {
        const std::vector<uint8_t>& rgb = src.frames[n];
        if (rgb.size() != size_t(src.width) * size_t(src.height) * 3) {
            ok = false;
            break;
        }
        // The coder may still hold the previous picture's buffer; this gives the frame one of its
        // own before it is overwritten.
        ok = ff->av_frame_make_writable(f) >= 0;
        const uint8_t* in[1] = {rgb.data()};
        const int stride[1] = {src.width * 3};
        // Rows are copied one at a time because the frame's line size can be larger than width
        // times 3.
        if (src.rgb) {
            for (int y = 0; ok && y < src.height; ++y)
                std::memcpy(f->data[0] + size_t(y) * size_t(f->linesize[0]), in[0] + size_t(y) * size_t(stride[0]),
                            size_t(stride[0]));
        } else {
            ff->sws_scale(sws, in, stride, 0, src.height, f->data, f->linesize);
        }
        f->pts = int64_t(n);
        ok = ok && ff->avcodec_send_frame(video.c, f) >= 0 && Drain(fmt, video, pk);
        for (size_t t = 0; ok && t < src.tracks.size(); ++t) {
            const std::vector<int16_t>& pcm = src.tracks[t];
            const size_t total = pcm.size() / 2;
            const bool last = n + 1 == src.frames.size();
            // Sound keeps pace with the pictures: after picture 0 at 30 a second it stops at 1600,
            // after picture 1 at 3200. The last picture lets the remainder through, in blocks with
            // a shorter one at the end if needed.
            while (ok && at[t] < total && (at[t] < (n + 1) * size_t(block) || last)) {
                const int count = int(std::min(size_t(block), total - at[t]));
                AVFrame* s = ff->av_frame_alloc();
                s->format = AV_SAMPLE_FMT_S16;
                s->sample_rate = 48000;
                s->nb_samples = count;
                ff->av_channel_layout_copy(&s->ch_layout, &sound[t].c->ch_layout);
                ok = ff->av_frame_get_buffer(s, 0) >= 0;
                if (ok) {
                    std::memcpy(s->data[0], pcm.data() + at[t] * 2, size_t(count) * 4);
                    s->pts = int64_t(at[t]);
                    ok = ff->avcodec_send_frame(sound[t].c, s) >= 0 && Drain(fmt, sound[t], pk);
                }
                ff->av_frame_free(&s);
                at[t] += size_t(count);
            }
        }
    }
    // A null frame flushes a coder; what it held back has to be written before the trailer.
    if (ok) ok = ff->avcodec_send_frame(video.c, nullptr) >= 0 && Drain(fmt, video, pk);
    for (size_t t = 0; ok && t < sound.size(); ++t)
        ok = ff->avcodec_send_frame(sound[t].c, nullptr) >= 0 && Drain(fmt, sound[t], pk);
    if (ok) ok = ff->av_write_trailer(fmt) >= 0;
    ff->sws_freeContext(sws);
    ff->av_frame_free(&f);
    ff->av_packet_free(&pk);
    // The flush pushes the last buffered bytes into the result, so it comes before the buffer and
    // context are freed.
    if (fmt->pb) {
        ff->avio_flush(fmt->pb);
        ff->av_freep(&fmt->pb->buffer);
        ff->avio_context_free(&fmt->pb);
    }
    ff->avformat_free_context(fmt);
    if (!ok) return fail("the movie could not be coded");
    return out;
}
