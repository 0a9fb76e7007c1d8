// Process-wide settings and the facts of the last receiver that answered, shared by every client object.
#pragma once

#include "KestroClient-sdk.h"

#include <mutex>

class KestroConfig {
public:
    static KestroConfig& GetInstance();

    // Each field is read and written as one unit under the lock; getters return copies.
    void deviceNameCopy(char* out, size_t size) const;
    KestroConfig& deviceName(const char* name);
    int clientType() const;
    KestroConfig& clientType(int type);
    int clientSdkType() const;
    KestroConfig& clientSdkType(int type);
    int authenticateType() const;
    KestroConfig& authenticateType(int type);
    KestroConfig& supportFunction(const _KestroSupportFunctions& functions);
    _KestroSupportFunctions supportFunctions() const;

private:
    KestroConfig() = default;

    mutable std::mutex m_lock;
    char m_deviceName[40] {};
    int m_clientType = 11;
    _KestroSupportFunctions m_supportFunctions {};
    _KestroAuthenticateType m_authenticateType = 0;
    int m_clientSdkType = 1;
};
