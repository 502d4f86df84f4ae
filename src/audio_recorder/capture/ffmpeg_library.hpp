#pragma once

// FFmpeg, opened on first use. Linked into the executable, libavcodec and
// libavformat would load some sixty shared objects (every codec and protocol
// the distribution's build carries) at every start, before the window
// appears, for an encoder used only while recording.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <string>

namespace quor::audio {

// Every FFmpeg function the recorder calls, as (library, name). The decoder
// serves the recovery of a recording left unfinished by a crash.
#define QUOR_FFMPEG_FUNCTIONS(X)             \
  X(avutil, av_channel_layout_copy)          \
  X(avutil, av_channel_layout_default)       \
  X(avutil, av_dict_free)                    \
  X(avutil, av_dict_set_int)                 \
  X(avutil, av_frame_alloc)                  \
  X(avutil, av_frame_free)                   \
  X(avutil, av_frame_get_buffer)             \
  X(avutil, av_frame_unref)                  \
  X(avutil, av_free)                         \
  X(avutil, av_freep)                        \
  X(avutil, av_log_set_level)                \
  X(avutil, av_malloc)                       \
  X(avutil, av_strerror)                     \
  X(avcodec, av_packet_alloc)                \
  X(avcodec, av_packet_free)                 \
  X(avcodec, av_packet_rescale_ts)           \
  X(avcodec, av_packet_unref)                \
  X(avcodec, avcodec_alloc_context3)         \
  X(avcodec, avcodec_find_decoder)           \
  X(avcodec, avcodec_find_encoder_by_name)   \
  X(avcodec, avcodec_free_context)           \
  X(avcodec, avcodec_open2)                  \
  X(avcodec, avcodec_parameters_from_context) \
  X(avcodec, avcodec_receive_frame)          \
  X(avcodec, avcodec_receive_packet)         \
  X(avcodec, avcodec_send_packet)            \
  X(avcodec, avcodec_send_frame)             \
  X(avformat, av_write_frame)                \
  X(avformat, av_write_trailer)              \
  X(avformat, avformat_alloc_output_context2) \
  X(avformat, avformat_free_context)         \
  X(avformat, avformat_new_stream)           \
  X(avformat, avformat_write_header)         \
  X(avformat, avio_alloc_context)            \
  X(avformat, avio_context_free)             \
  X(avformat, avio_flush)

struct Ffmpeg {
#define QUOR_FFMPEG_MEMBER(library, name) decltype(&::name) name = nullptr;
  QUOR_FFMPEG_FUNCTIONS(QUOR_FFMPEG_MEMBER)
#undef QUOR_FFMPEG_MEMBER
};

// The functions, loaded once for the process; null when a library or one of
// its functions is missing, with the reason in `error`.
const Ffmpeg* ffmpeg(std::string* error = nullptr);

}  // namespace quor::audio
