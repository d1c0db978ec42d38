// SPDX-License-Identifier: ISC
#pragma once

#include "ssdv/image_library.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace quillmoor::ui {

// Paints a picture scaled to fit its rectangle, aspect ratio kept, smoothly.
class PictureView : public QWidget {
    Q_OBJECT
public:
    explicit PictureView(QWidget* parent = nullptr);
    void SetPicture(QImage picture);
    const QImage& picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QImage picture_;
    QImage scaled_; // picture_ at the size it is painted, made again on a resize
};

// The file dialogs the window asks; tests give scripted ones.
struct ImageDialogs {
    // A file to save into, suggesting a name; empty for cancel.
    std::function<QString(
        QWidget*, const QString& caption, const QString& suggested, const QString& filter)>
        saveFile;
    // A folder to save every picture into; empty for cancel.
    std::function<QString(QWidget*)> chooseFolder;
    // Packet files to open; empty for cancel.
    std::function<QStringList(QWidget*)> openFiles;
};

// The "Images" window: every picture of the frames captured so far and of the packet files
// opened here, with what arrived of each, and the selected one shown scaled to fit. Modeless,
// like the About window; the main window keeps one and feeds it the frames as they change.
class ImagesWindow : public QWidget {
    Q_OBJECT
public:
    explicit ImagesWindow(QWidget* parent = nullptr);
    ~ImagesWindow() override;

    void SetDialogs(ImageDialogs dialogs) { dialogs_ = std::move(dialogs); }

    // Shows the pictures of the captured frames, keeping the selection where it can.
    void SetCaptured(const ssdv::ImageAssembler& assembler);
    // Adds each packet file's picture, decoded on its own; the status line says what failed.
    void OpenPacketFiles(const QStringList& paths);

    const ssdv::ImageLibrary& library() const { return library_; }
    QTreeWidget* list() const { return list_; }
    const PictureView* view() const { return view_; }
    QString status() const;

    void SaveJpeg();
    void SaveAll();
    void SavePackets();
    void OpenPackets();

private:
    void Refill();
    void ShowSelected();
    int SelectedImage() const;
    QString FileName(int image) const; // "img_NNN.jpg", with the file's own name for opened ones
    void SetStatus(const QString& text);
    // Asks where to save the selected picture's `content` and writes it whole or not at all.
    void SaveSelected(const QString& caption, const QString& extension, const QString& filter,
        const std::function<std::string(std::size_t)>& content);

    ssdv::ImageLibrary library_;
    ImageDialogs dialogs_;
    QTreeWidget* list_ = nullptr;
    PictureView* view_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* saveJpeg_ = nullptr;
    QPushButton* savePackets_ = nullptr;
    QPushButton* saveAll_ = nullptr;
    static constexpr int kNothingShown = -2;
    int shown_ = kNothingShown; // the picture in the view, -1 for none
    std::string selectedSource_; // the source and id of the picture last selected
    int selectedId_ = -1;
};

// The caption the Hexdump tab shows beside its buttons, "29 frames, 2 valid".
QString FrameCountText(const ssdv::ImageAssembler& assembler);

} // namespace quillmoor::ui
