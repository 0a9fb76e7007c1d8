// The scrolling receiver list: owns the list logic and the rows. It makes a row for each receiver
// the presenter reports found and deletes it, on the GUI thread, when the presenter reports it gone.
#pragma once

#include <QWidget>

class QScrollArea;
class QVBoxLayout;
class deviceWidget;
class devicelistPresenter;

class deviceList : public QWidget {
    Q_OBJECT
public:
    explicit deviceList(QWidget* parent = nullptr);

    void StartSearch();
    void StopSearch();
    void GetSingleDevice(deviceWidget** row, int* count);
    void RemoveRowByIp(const QString& ip);

    int rowCount() const;
    deviceWidget* rowAt(int index) const;
    devicelistPresenter* presenter() const { return m_presenter; }

signals:
    void FirstTimeLoadForSearchingDevicesToChangeMainViewPage();

public slots:
    void addDeviceCallback(deviceWidget* deviceInfo);

private:
    void CreatePresenter();
    void ConnectDeleteSignal();
    void SetupForm();
    void SetupLayout();
    void RemoveAllRows();
    int RowIndex(const QString& ip) const; // -1 when no row has it

    QVBoxLayout* m_rowsLayout = nullptr;
    QScrollArea* scrollArea = nullptr;
    QWidget* scrollAreaWidgetContents = nullptr;
    devicelistPresenter* m_presenter = nullptr;
};
