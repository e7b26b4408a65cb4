#pragma once

#include "TovuPlatform/libraries/LibraryLoading.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
#include <pulse/pulseaudio.h>
}

// FFmpeg's libraries (recordings written, read and played; video frames and BMP or ICO pictures
// decoded) and PulseAudio's (sound captured and played), opened by their sonames when first used,
// not with the program: together they map tens of megabytes and cost tens of milliseconds of every
// start, which programs that never touch them (the share window filing a text, the editor showing
// a note) should not pay. For the media adapters' own sources only: their calls into those
// libraries go through the tables here (loaded as LibraryLoading.h says).
//
// A function those sources newly call is added to its list below; called directly instead, it
// fails to link (the adapters compile against the libraries' headers but do not link them).
//
// `ffmpeg()` and `pulse()` load on first use from any thread; they throw MediaLibraryError when a
// library or one of its functions is missing (the message names which), every later call again.
namespace tovu::platform::detail {

// clang-format off
#define TOVU_FFMPEG_FUNCTIONS(F)         \
    F(av_channel_layout_compare)         \
    F(av_channel_layout_copy)            \
    F(av_channel_layout_default)         \
    F(av_channel_layout_uninit)          \
    F(av_dict_free)                      \
    F(av_dict_set)                       \
    F(av_display_rotation_get)           \
    F(av_find_best_stream)               \
    F(av_find_input_format)              \
    F(av_frame_alloc)                    \
    F(av_frame_free)                     \
    F(av_frame_get_buffer)               \
    F(av_frame_make_writable)            \
    F(av_frame_unref)                    \
    F(av_free)                           \
    F(av_freep)                          \
    F(av_get_bytes_per_sample)           \
    F(av_log_set_level)                  \
    F(av_malloc)                         \
    F(av_packet_alloc)                   \
    F(av_packet_free)                    \
    F(av_packet_rescale_ts)              \
    F(av_packet_unref)                   \
    F(av_read_frame)                     \
    F(av_rescale_q)                      \
    F(av_rescale_q_rnd)                  \
    F(av_sample_fmt_is_planar)           \
    F(av_seek_frame)                     \
    F(av_stream_get_side_data)           \
    F(av_strerror)                       \
    F(av_write_frame)                    \
    F(av_write_trailer)                  \
    F(avcodec_alloc_context3)            \
    F(avcodec_descriptor_get)            \
    F(avcodec_find_encoder_by_name)      \
    F(avcodec_flush_buffers)             \
    F(avcodec_free_context)              \
    F(avcodec_open2)                     \
    F(avcodec_parameters_from_context)   \
    F(avcodec_parameters_to_context)     \
    F(avcodec_receive_frame)             \
    F(avcodec_receive_packet)            \
    F(avcodec_send_frame)                \
    F(avcodec_send_packet)               \
    F(avformat_alloc_context)            \
    F(avformat_alloc_output_context2)    \
    F(avformat_close_input)              \
    F(avformat_find_stream_info)         \
    F(avformat_free_context)             \
    F(avformat_index_get_entries_count)  \
    F(avformat_index_get_entry)          \
    F(avformat_new_stream)               \
    F(avformat_open_input)               \
    F(avformat_write_header)             \
    F(avio_alloc_context)                \
    F(avio_context_free)                 \
    F(avio_feof)                         \
    F(avio_flush)                        \
    F(swr_alloc_set_opts2)               \
    F(swr_convert)                       \
    F(swr_free)                          \
    F(swr_get_out_samples)               \
    F(swr_init)                          \
    F(sws_freeContext)                   \
    F(sws_getContext)                    \
    F(sws_scale)

#define TOVU_PULSE_FUNCTIONS(F)            \
    F(pa_context_connect)                  \
    F(pa_context_disconnect)               \
    F(pa_context_get_server_info)          \
    F(pa_context_get_source_info_by_name)  \
    F(pa_context_get_state)                \
    F(pa_context_new)                      \
    F(pa_context_set_state_callback)       \
    F(pa_context_unref)                    \
    F(pa_operation_get_state)              \
    F(pa_operation_unref)                  \
    F(pa_stream_begin_write)               \
    F(pa_stream_cancel_write)              \
    F(pa_stream_connect_playback)          \
    F(pa_stream_connect_record)            \
    F(pa_stream_disconnect)                \
    F(pa_stream_drop)                      \
    F(pa_stream_get_state)                 \
    F(pa_stream_get_time)                  \
    F(pa_stream_new)                       \
    F(pa_stream_peek)                      \
    F(pa_stream_readable_size)             \
    F(pa_stream_set_read_callback)         \
    F(pa_stream_set_state_callback)        \
    F(pa_stream_set_write_callback)        \
    F(pa_stream_unref)                     \
    F(pa_stream_write)                     \
    F(pa_threaded_mainloop_free)           \
    F(pa_threaded_mainloop_get_api)        \
    F(pa_threaded_mainloop_in_thread)      \
    F(pa_threaded_mainloop_lock)           \
    F(pa_threaded_mainloop_new)            \
    F(pa_threaded_mainloop_signal)         \
    F(pa_threaded_mainloop_start)          \
    F(pa_threaded_mainloop_stop)           \
    F(pa_threaded_mainloop_unlock)         \
    F(pa_threaded_mainloop_wait)           \
    F(pa_usec_to_bytes)
// clang-format on

struct FFmpegFunctions {
    TOVU_FFMPEG_FUNCTIONS(TOVU_LIBRARY_POINTER)
};
struct PulseFunctions {
    TOVU_PULSE_FUNCTIONS(TOVU_LIBRARY_POINTER)
};

const FFmpegFunctions& ffmpeg();
const PulseFunctions& pulse();

}  // namespace tovu::platform::detail
