/*
 * Keeps the found receivers as row widgets in a vertical layout inside a fixed-size scroll area.
 * The constructor creates the presenter first, then the form, then the layout. Receivers come in
 * through the presenter's callback and leave through its delete signal, looked up by ip. Starting
 * or stopping a search also clears the rows. The layout is the only record of the rows, so lookups
 * walk it.
 */
#include "deviceList.h"

#include "AutoConnectDeviceUtils.h"
#include "deviceWidget.h"
#include "devicelistPresenter.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// The first receiver of the run is announced once, however often the list empties.
bool g_firstDeviceListed = false;
}

deviceList::deviceList(QWidget* parent)
    : QWidget(parent)
{
    CreatePresenter();
    SetupForm();
    SetupLayout();
}

void deviceList::CreatePresenter()
{
    if (m_presenter)
        return;
    m_presenter = new devicelistPresenter(this);
    m_presenter->SetAddDeviceCallback([this](const QString& ip, const QString& name, const QString& version) {
        // The row starts without a parent; adding it to the layout in addDeviceCallback hands it
        // to the contents widget.
        auto* row = new deviceWidget;
        row->setIp(ip);
        row->setName(name);
        row->setVersion(version);
        addDeviceCallback(row);
    });
    ConnectDeleteSignal();
}

void deviceList::ConnectDeleteSignal()
{
    connect(m_presenter, &devicelistPresenter::DeleteDeviceSignal, this, &deviceList::RemoveRowByIp);
}

void deviceList::SetupForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("deviceList"));
    resize(600, 300);
    setWindowTitle(tr("Form"));
    scrollArea = new QScrollArea(this);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setGeometry(0, 0, 600, 300);
    scrollArea->setFrameShadow(QFrame::Plain);
    scrollArea->setLineWidth(0);
    scrollArea->setWidgetResizable(true);
    scrollAreaWidgetContents = new QWidget;
    scrollAreaWidgetContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    scrollAreaWidgetContents->setGeometry(0, 0, 598, 298);
    scrollArea->setWidget(scrollAreaWidgetContents);
    QMetaObject::connectSlotsByName(this);
}

void deviceList::SetupLayout()
{
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setSpacing(30);
    // Replaces the 600x300 set in SetupForm; a fixed size also stops later resizing.
    setFixedSize(700, 300);
    scrollArea->setFixedSize(700, 300);
    scrollAreaWidgetContents->setLayout(m_rowsLayout);
}

void deviceList::addDeviceCallback(deviceWidget* deviceInfo)
{
    if (!g_firstDeviceListed) {
        g_firstDeviceListed = true;
        emit FirstTimeLoadForSearchingDevicesToChangeMainViewPage();
    }
    if (m_rowsLayout)
        m_rowsLayout->addWidget(deviceInfo);
}

int deviceList::RowIndex(const QString& ip) const
{
    for (int i = 0; i < rowCount(); ++i)
        if (rowAt(i) && rowAt(i)->ip() == ip)
            return i;
    return -1;
}

void deviceList::RemoveRowByIp(const QString& ip)
{
    // A null layout counts 0 rows, so the index is -1 and takeAt is not reached.
    const int index = RowIndex(ip);
    if (index < 0)
        return;
    // takeAt gives up only the layout item, so the widget and the item are deleted separately, the
    // widget while the item still points to it.
    QLayoutItem* item = m_rowsLayout->takeAt(index);
    delete item->widget();
    delete item;
}

void deviceList::RemoveAllRows()
{
    if (!m_rowsLayout)
        return;
    while (QLayoutItem* item = m_rowsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

void deviceList::StartSearch()
{
    m_presenter->StartSearchDevices();
    RemoveAllRows();
}

void deviceList::StopSearch()
{
    m_presenter->StopSearchDevices();
    RemoveAllRows();
}

// With auto-connect on, neither output is written. Otherwise row is set only when count comes back
// as 1 and a row with that ip exists, so callers initialise both.
void deviceList::GetSingleDevice(deviceWidget** row, int* count)
{
    if (AutoConnectDeviceUtils::instance()->isEnabled())
        return;
    QString ip;
    m_presenter->GetSingleDevice(&ip, count);
    if (deviceWidget* single = *count == 1 ? rowAt(RowIndex(ip)) : nullptr)
        *row = single;
}

int deviceList::rowCount() const
{
    return m_rowsLayout ? m_rowsLayout->count() : 0;
}

deviceWidget* deviceList::rowAt(int index) const
{
    // The -1 of a failed RowIndex ends here as null.
    if (!m_rowsLayout || index < 0 || index >= m_rowsLayout->count())
        return nullptr;
    return qobject_cast<deviceWidget*>(m_rowsLayout->itemAt(index)->widget());
}
