// FFmpeg's libraries, opened at run time rather than linked: they and what they pull in (about a hundred
// libraries) cost every start of the program a third of a second of loading before its first frame, while
// most runs play no movie. The game opens them ahead on a thread of its own (opened by its first movie,
// they held up that frame for as long). The functions the codec and the movie writer use are looked up
// once; the library names come from the headers' major versions, so they match what was compiled.
#pragma once
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "host/os/host_alloc.h"

#define FFMPEG_FUNCTIONS(X)                                                                                  \
    X(av_log_format_line)                                                                                    \
    X(av_log_set_callback)                                                                                   \
    X(av_channel_layout_copy)                                                                                \
    X(av_find_input_format)                                                                                  \
    X(av_frame_alloc)                                                                                        \
    X(av_frame_free)                                                                                         \
    X(av_frame_get_buffer)                                                                                   \
    X(av_frame_make_writable)                                                                                \
    X(av_frame_unref)                                                                                        \
    X(av_free)                                                                                               \
    X(av_freep)                                                                                              \
    X(av_interleaved_write_frame)                                                                            \
    X(av_malloc)                                                                                             \
    X(av_packet_alloc)                                                                                       \
    X(av_packet_clone)                                                                                       \
    X(av_packet_free)                                                                                        \
    X(av_packet_rescale_ts)                                                                                  \
    X(av_packet_unref)                                                                                       \
    X(av_pix_fmt_desc_get)                                                                                   \
    X(av_read_frame)                                                                                         \
    X(av_strerror)                                                                                           \
    X(av_write_trailer)                                                                                      \
    X(avcodec_alloc_context3)                                                                                \
    X(avcodec_descriptor_get)                                                                                \
    X(avcodec_find_decoder)                                                                                  \
    X(avcodec_find_encoder)                                                                                  \
    X(avcodec_find_encoder_by_name)                                                                          \
    X(avcodec_flush_buffers)                                                                                 \
    X(avcodec_free_context)                                                                                  \
    X(avcodec_open2)                                                                                         \
    X(avcodec_parameters_alloc)                                                                              \
    X(avcodec_parameters_copy)                                                                               \
    X(avcodec_parameters_free)                                                                               \
    X(avcodec_parameters_from_context)                                                                       \
    X(avcodec_parameters_to_context)                                                                         \
    X(avcodec_receive_frame)                                                                                 \
    X(avcodec_receive_packet)                                                                                \
    X(avcodec_send_frame)                                                                                    \
    X(avcodec_send_packet)                                                                                   \
    X(avformat_alloc_context)                                                                                \
    X(avformat_alloc_output_context2)                                                                        \
    X(avformat_close_input)                                                                                  \
    X(avformat_find_stream_info)                                                                             \
    X(avformat_free_context)                                                                                 \
    X(avformat_new_stream)                                                                                   \
    X(avformat_open_input)                                                                                   \
    X(avformat_write_header)                                                                                 \
    X(avio_alloc_context)                                                                                    \
    X(avio_context_free)                                                                                     \
    X(avio_flush)                                                                                            \
    X(swr_alloc_set_opts2)                                                                                   \
    X(swr_convert)                                                                                           \
    X(swr_free)                                                                                              \
    X(swr_get_out_samples)                                                                                   \
    X(swr_init)                                                                                              \
    X(sws_freeContext)                                                                                       \
    X(sws_getCachedContext)                                                                                  \
    X(sws_getContext)                                                                                        \
    X(sws_scale)

struct FfmpegLib {
#define FFMPEG_POINTER(name) decltype(&::name) name;
    FFMPEG_FUNCTIONS(FFMPEG_POINTER)
#undef FFMPEG_POINTER
};

// The functions, opened by the first call; null when a library or a function is missing, and then
// *why names it. Later calls give the same answer without trying again. Safe from any thread.
const FfmpegLib* Ffmpeg_Load(const char** why);
// FFmpeg's own warnings and errors go to the game's log ("FFmpeg (part): ..."), from the libraries' opening on.
// The errors it logged on the calling thread so far: a reader compares the count before and after.
unsigned Ffmpeg_ErrorCount();
// From here on the lines logged on the calling thread are appended to *into instead (null: to the log
// again): a reader on a worker hands them to the thread that tells them. With a file, each line names it
// ("movie: FILE: FFmpeg (part): ..."); the name must last until the next call.
void Ffmpeg_HoldLog(HostString* into, const char* file = nullptr);
// Starts Ffmpeg_Load on a thread of its own at a low priority, once; returns at once.
void Ffmpeg_LoadAhead();
