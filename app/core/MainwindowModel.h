// The connection form's state, owned by the presenter.
#pragma once

#include <QString>

// Holds the connection form's values without checking them or announcing changes; the minimum code
// lengths are tested in MainwindowPresenter before it dials. String getters return references into
// the model, so the presenter edits a copy of a code and stores the result back.
class MainwindowModel {
public:
    const QString& pinCode6() const { return m_pinCode6; }
    void setPinCode6(const QString& code) { m_pinCode6 = code; }
    const QString& pinCode8() const { return m_pinCode8; }
    void setPinCode8(const QString& code) { m_pinCode8 = code; }
    const QString& ipAddress() const { return m_ipAddress; }
    void setIpAddress(const QString& ip) { m_ipAddress = ip; }
    const QString& receiverName() const { return m_receiverName; }
    void setReceiverName(const QString& name) { m_receiverName = name; }
    const QString& receiverIp() const { return m_receiverIp; }
    void setReceiverIp(const QString& ip) { m_receiverIp = ip; }
    const QString& receiverVersion() const { return m_receiverVersion; }
    void setReceiverVersion(const QString& version) { m_receiverVersion = version; }
    bool audioEnabled() const { return m_audioEnabled; }
    void setAudioEnabled(bool enabled) { m_audioEnabled = enabled; }
    int screenIndex() const { return m_screenIndex; }
    void setScreenIndex(int index) { m_screenIndex = index; }

private:
    QString m_pinCode6;
    QString m_pinCode8;
    QString m_ipAddress;
    QString m_receiverName;
    QString m_receiverIp;
    QString m_receiverVersion;
    // On from the start, so a first share carries sound unless it was switched off; the presenter
    // passes this value to the SDK before each share start.
    bool m_audioEnabled = true;
    int m_screenIndex = 0;
};
