// Logging from a channel member function: goes to the channel's m_log when one is set.
#pragma once

#define CHANNEL_LOG(level, ...)                     \
    do {                                            \
        if (m_log != nullptr)                       \
            m_log->logMsg(level, __VA_ARGS__);      \
    } while (0)
