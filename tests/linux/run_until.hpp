#pragma once
// Runs the default main context until a condition holds, within a generous bound.
#include <glib.h>

#include <chrono>

// False when `limit` passed first (the caller's assertion then fails).
template <class Done>
bool run_until(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    bool timed_out = false;
    const guint guard = g_timeout_add(
        guint(limit.count()), [](gpointer flag) { return *static_cast<bool*>(flag) = true, G_SOURCE_REMOVE; },
        &timed_out);
    while (!done() && !timed_out) g_main_context_iteration(nullptr, true);
    if (!timed_out) g_source_remove(guard);
    return !timed_out;
}
