/*
 * One process-wide set of settings sits behind a single mutex, so threads may read and write
 * fields without locking themselves. Setters return the object for chaining, but each call in a
 * chain takes and drops the lock on its own, so another thread can see a chain half applied.
 */
#include "KestroConfig.h"

#include <cstring>

KestroConfig& KestroConfig::GetInstance()
{
    static KestroConfig instance;
    return instance;
}

// Copies the name out, because a pointer to the member could change under its reader. A size of 8
// yields at most 7 characters and the terminator; a size of 0 writes nothing.
void KestroConfig::deviceNameCopy(char* out, size_t size) const
{
    if (size == 0)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    std::strncpy(out, m_deviceName, size - 1);
    // strncpy adds no terminator when the name fills all size - 1 places.
    out[size - 1] = '\0';
}

KestroConfig& KestroConfig::deviceName(const char* name)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Longer names are cut to the 39 characters the record holds.
    std::memset(m_deviceName, 0, sizeof m_deviceName);
    // A null name leaves the zeroed record, which reads back as an empty name.
    if (name != nullptr)
        std::strncpy(m_deviceName, name, sizeof m_deviceName - 1);
    return *this;
}

int KestroConfig::clientType() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_clientType;
}

KestroConfig& KestroConfig::clientType(int type)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_clientType = type;
    return *this;
}

int KestroConfig::clientSdkType() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_clientSdkType;
}

KestroConfig& KestroConfig::clientSdkType(int type)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_clientSdkType = type;
    return *this;
}

int KestroConfig::authenticateType() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_authenticateType;
}

KestroConfig& KestroConfig::authenticateType(int type)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_authenticateType = type;
    return *this;
}

KestroConfig& KestroConfig::supportFunction(const _KestroSupportFunctions& functions)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_supportFunctions = functions;
    return *this;
}

_KestroSupportFunctions KestroConfig::supportFunctions() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_supportFunctions;
}
