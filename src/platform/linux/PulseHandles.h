#pragma once

#include <pulse/context.h>
#include <pulse/operation.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <memory>

// Owning references to libpulse objects. Except for the main loop, release them with the main
// loop's lock held (or with the loop stopped).

// Letting go of an operation that still runs cancels it: its callback is not called any more.
struct PulseOperationRelease
{
    void operator()(pa_operation* operation) const noexcept
    {
        if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
            pa_operation_cancel(operation);
        pa_operation_unref(operation);
    }
};
using PulseOperation = std::unique_ptr<pa_operation, PulseOperationRelease>;

// A released context calls back no more and is disconnected.
struct PulseContextRelease
{
    void operator()(pa_context* context) const noexcept
    {
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};
using PulseContext = std::unique_ptr<pa_context, PulseContextRelease>;

// A released stream calls back no more and is disconnected.
struct PulseStreamRelease
{
    void operator()(pa_stream* stream) const noexcept
    {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream); // refused, harmlessly, when the stream is not connected
        pa_stream_unref(stream);
    }
};
using PulseStream = std::unique_ptr<pa_stream, PulseStreamRelease>;

// Freeing the main loop stops its thread first.
struct PulseMainloopRelease
{
    void operator()(pa_threaded_mainloop* mainloop) const noexcept { pa_threaded_mainloop_free(mainloop); }
};
using PulseMainloop = std::unique_ptr<pa_threaded_mainloop, PulseMainloopRelease>;
