// SPDX-License-Identifier: ISC
#include "ui/images_window.h"

#include "base/files.h"
#include "export/frame_export.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdio>
#include <set>

namespace quillmoor::ui {
namespace {

// Column indices in header order; kColumns is their count, five.
enum Column { kImage, kSource, kPackets, kLastPacket, kEnd, kColumns };

QString ImageStem(std::uint8_t imageId)
{
    char stem[16];
    // Example: image id 7 gives "img_007"; the largest id, 255, needs eight bytes with the
    // terminator.
    std::snprintf(stem, sizeof stem, "img_%03u", static_cast<unsigned>(imageId));
    return QString::fromLatin1(stem);
}

std::string ToBytes(const QString& path)
{
    // Paths cross between Qt and the file helpers in the file system's local encoding, both ways.
    return QFile::encodeName(path).toStdString();
}

QString FromBytes(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

ImageDialogs DefaultDialogs()
{
    // The window asks for files and folders only through these; the callers take an empty string
    // or list as cancelled.
    ImageDialogs dialogs;
    dialogs.saveFile = [](QWidget* parent, const QString& caption, const QString& suggested,
                           const QString& filter) {
        return QFileDialog::getSaveFileName(parent, caption, suggested, filter);
    };
    dialogs.chooseFolder = [](QWidget* parent) {
        return QFileDialog::getExistingDirectory(parent, QStringLiteral("Save All Pictures"));
    };
    dialogs.openFiles = [](QWidget* parent) {
        return QFileDialog::getOpenFileNames(parent, QStringLiteral("Open Packets"), QString(),
            QStringLiteral("Packet files (*.ssdv *.bin);;All files (*)"));
    };
    return dialogs;
}

} // namespace

PictureView::PictureView(QWidget* parent)
    : QWidget(parent)
{
    setMinimumSize(320, 240);
    // Holds because paintEvent fills the whole rectangle before drawing anything.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureView::SetPicture(QImage picture)
{
    picture_ = std::move(picture);
    // The old scaled copy is dropped so the next paint scales the new picture.
    scaled_ = QImage();
    update();
}

void PictureView::resizeEvent(QResizeEvent* event)
{
    // A new size makes the scaled copy stale; it is made again at the next paint.
    scaled_ = QImage();
    QWidget::resizeEvent(event);
}

void PictureView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Dark));
    if (picture_.isNull())
        return;
    // Scaled once per size, in device pixels, so the picture stays sharp at any scaling.
    const qreal ratio = devicePixelRatioF();
    // Room in device pixels: a 400×300 widget at ratio 2 gives 800×600.
    const QSize room = (QSizeF(size()) * ratio).toSize();
    // Scaled again when there is no copy or neither side matches the room; with the aspect kept, a
    // copy that fits matches at least one side.
    if (scaled_.isNull()
        || (scaled_.width() != room.width() && scaled_.height() != room.height())) {
        scaled_ = picture_.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        scaled_.setDevicePixelRatio(ratio);
    }
    // Back in logical pixels to centre it, so the sides that do not fit show dark bands.
    const QSizeF shown = QSizeF(scaled_.size()) / ratio;
    const QPointF at((width() - shown.width()) / 2, (height() - shown.height()) / 2);
    painter.drawImage(at, scaled_);
}

ImagesWindow::ImagesWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
    , dialogs_(DefaultDialogs())
{
    setObjectName(QStringLiteral("Images"));
    setWindowTitle(QStringLiteral("Images"));
    // Closing, by the Close button or by Escape, destroys the window.
    setAttribute(Qt::WA_DeleteOnClose);

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("ImageList"));
    list_->setColumnCount(kColumns);
    list_->setHeaderLabels({QStringLiteral("Image"), QStringLiteral("From"),
        QStringLiteral("Packets"), QStringLiteral("Last packet"), QStringLiteral("End")});
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    list_->setMinimumWidth(330);
    // Each change of current row shows that picture; Refill blocks this signal and calls
    // ShowSelected once itself.
    connect(list_, &QTreeWidget::currentItemChanged, this, &ImagesWindow::ShowSelected);

    view_ = new PictureView(this);
    view_->setObjectName(QStringLiteral("Picture"));

    auto* open = new QPushButton(QStringLiteral("&Open Packets…"), this);
    // The save buttons are kept as members because Refill enables them only while there is a
    // picture.
    saveJpeg_ = new QPushButton(QStringLiteral("&Save JPEG…"), this);
    savePackets_ = new QPushButton(QStringLiteral("Save &Packets…"), this);
    saveAll_ = new QPushButton(QStringLiteral("Save &All…"), this);
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    open->setToolTip(QStringLiteral("Open .ssdv or .bin packet files, each decoded on its own"));
    saveJpeg_->setToolTip(QStringLiteral("Save the selected picture as a JPEG file"));
    savePackets_->setToolTip(
        QStringLiteral("Save the selected picture's valid packets as an .ssdv file"));
    saveAll_->setToolTip(QStringLiteral("Save every picture as img_NNN.jpg into a folder"));
    connect(open, &QPushButton::clicked, this, &ImagesWindow::OpenPackets);
    connect(saveJpeg_, &QPushButton::clicked, this, &ImagesWindow::SaveJpeg);
    connect(savePackets_, &QPushButton::clicked, this, &ImagesWindow::SavePackets);
    connect(saveAll_, &QPushButton::clicked, this, &ImagesWindow::SaveAll);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("ImagesStatus"));
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {open, saveJpeg_, savePackets_, saveAll_})
        buttons->addWidget(button);
    buttons->addStretch();
    buttons->addWidget(close);

    auto* panes = new QHBoxLayout;
    panes->addWidget(list_, 0);
    panes->addWidget(view_, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(panes, 1);
    layout->addLayout(buttons);
    layout->addWidget(status_);
    resize(960, 560);
    // Filled at once so the buttons and status line start from the library's content.
    Refill();
}

ImagesWindow::~ImagesWindow()
{
    // The list outlives this class's members while QWidget deletes the children, and would
    // report its emptied selection to a window that is gone.
    disconnect(list_, nullptr, this, nullptr);
}

QString ImagesWindow::status() const
{
    return status_->text();
}

void ImagesWindow::SetStatus(const QString& text)
{
    status_->setText(text);
    status_->setToolTip(text);
}

void ImagesWindow::SetCaptured(const ssdv::ImageAssembler& assembler)
{
    // The captured pictures are replaced in the library, and the rebuilt list stays on the same
    // picture when it is still there.
    library_.SetCaptured(assembler);
    Refill();
}

void ImagesWindow::OpenPacketFiles(const QStringList& paths)
{
    QStringList problems;
    // Each file is read and added on its own, so one unreadable file, or one without valid
    // packets, does not stop the rest.
    for (const QString& path : paths) {
        std::string bytes, error;
        if (!base::ReadWholeFile(ToBytes(path), bytes, &error)) {
            problems << QStringLiteral("cannot read %1: %2").arg(path, FromBytes(error));
            continue;
        }
        if (!library_.AddPacketFile(ToBytes(path), bytes))
            problems << QStringLiteral("no valid packets in %1").arg(path);
    }
    // Refill sets the picture count first; any problems then take its place on the status line.
    Refill();
    if (!problems.isEmpty())
        SetStatus(problems.join(QStringLiteral("; ")));
    // The first picture just opened is the one a user wants to see.
    if (problems.size() < paths.size() && list_->topLevelItemCount() > 0) {
        // Example: five rows after three files, one of which failed, gives opened 2 and selects
        // row 3.
        const int opened = paths.size() - static_cast<int>(problems.size());
        list_->setCurrentItem(list_->topLevelItem(list_->topLevelItemCount() - opened));
    }
}

void ImagesWindow::Refill()
{
    // The selection stays on the same picture (its source and id) when the list is made again.
    const QString keepSource = FromBytes(selectedSource_);
    const int keepId = selectedId_;

    // Blocking keeps clear() and setCurrentItem from calling ShowSelected midway; it runs once at
    // the end.
    const QSignalBlocker block(list_);
    list_->clear();
    int select = -1;
    const auto& images = library_.images();
    for (std::size_t i = 0; i < images.size(); ++i) {
        const ssdv::LibraryImage& image = images[i];
        // Captured pictures have an empty source; an opened one shows its file name, with the full
        // path in the tooltip.
        const QString source = image.source.empty() ? QStringLiteral("captured")
                                                    : QFileInfo(FromBytes(image.source)).fileName();
        auto* item = new QTreeWidgetItem(list_);
        item->setText(kImage, QString::number(image.summary.imageId));
        item->setText(kSource, source);
        item->setText(kPackets, QString::number(image.summary.packets));
        item->setText(kLastPacket, QString::number(image.summary.lastPacket));
        item->setText(kEnd,
            image.summary.endReceived ? QStringLiteral("arrived") : QStringLiteral("not yet"));
        item->setToolTip(kSource,
            image.source.empty() ? QStringLiteral("the frames captured from the logs")
                                 : FromBytes(image.source));
        for (int column : {kImage, kPackets, kLastPacket})
            item->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
        // Only the first row with the kept id and source is chosen.
        if (select < 0 && keepId == image.summary.imageId && keepSource == FromBytes(image.source))
            select = static_cast<int>(i);
    }
    // When the kept picture is gone, the first row is selected.
    if (select < 0 && !images.empty())
        select = 0;
    if (select >= 0)
        list_->setCurrentItem(list_->topLevelItem(select));
    const bool any = !images.empty();
    saveJpeg_->setEnabled(any);
    savePackets_->setEnabled(any);
    saveAll_->setEnabled(any);
    if (!any)
        SetStatus(QStringLiteral("No pictures yet: no captured frame is a valid image packet."));
    else
        SetStatus(images.size() == 1 ? QStringLiteral("1 picture")
                                     : QStringLiteral("%1 pictures").arg(images.size()));
    shown_ = kNothingShown; // the list is new: show its selection even when it is none
    ShowSelected();
}

int ImagesWindow::SelectedImage() const
{
    QTreeWidgetItem* item = list_->currentItem();
    // The row index is the library index, since Refill adds rows in library order; -1 when nothing
    // is selected.
    return item ? list_->indexOfTopLevelItem(item) : -1;
}

void ImagesWindow::ShowSelected()
{
    const int image = SelectedImage();
    // The same row reported twice is not decoded again.
    if (image == shown_)
        return;
    shown_ = image;
    if (image < 0) {
        // Nothing selected: the view paints only its dark background.
        view_->SetPicture(QImage());
        return;
    }
    const ssdv::LibraryImage& selected = library_.images()[static_cast<std::size_t>(image)];
    // Kept so the next Refill can find this picture again by source and id.
    selectedSource_ = selected.source;
    selectedId_ = selected.summary.imageId;
    // Decoded to JPEG afresh on each showing; when Qt cannot read the bytes the image is null and
    // the view stays dark.
    const std::string jpeg = library_.Decode(static_cast<std::size_t>(image));
    view_->SetPicture(QImage::fromData(
        reinterpret_cast<const uchar*>(jpeg.data()), static_cast<int>(jpeg.size()), "JPG"));
}

QString ImagesWindow::FileName(int image) const
{
    return ImageStem(library_.images()[static_cast<std::size_t>(image)].summary.imageId);
}

void ImagesWindow::SaveSelected(const QString& caption, const QString& extension,
    const QString& filter, const std::function<std::string(std::size_t)>& content)
{
    // Shared by the two single-picture saves; the content is built only once a path was chosen.
    const int image = SelectedImage();
    if (image < 0)
        return;
    // The dialog suggests img_NNN plus the extension.
    const QString path = dialogs_.saveFile(this, caption, FileName(image) + extension, filter);
    if (path.isEmpty())
        return;
    std::string error;
    // The status line names the path written, or says why it could not be.
    if (base::WriteFileReplacing(ToBytes(path), content(static_cast<std::size_t>(image)), &error))
        SetStatus(QStringLiteral("%1 saved").arg(path));
    else
        SetStatus(QStringLiteral("cannot write %1: %2").arg(path, FromBytes(error)));
}

void ImagesWindow::SaveJpeg()
{
    SaveSelected(QStringLiteral("Save JPEG"), QStringLiteral(".jpg"),
        QStringLiteral("JPEG pictures (*.jpg)"),
        [this](std::size_t image) { return library_.Decode(image); });
}

void ImagesWindow::SavePackets()
{
    SaveSelected(QStringLiteral("Save Packets"), QStringLiteral(".ssdv"),
        QStringLiteral("Packet files (*.ssdv)"),
        [this](std::size_t image) { return library_.images()[image].records; });
}

void ImagesWindow::SaveAll()
{
    // With no pictures, no folder is asked for.
    if (library_.images().empty())
        return;
    const QString folder = dialogs_.chooseFolder(this);
    if (folder.isEmpty())
        return;
    // A second picture of an id gets "_2", "_3", ... rather than replacing the first.
    std::set<QString> written;
    QStringList problems;
    for (int image = 0; image < static_cast<int>(library_.images().size()); ++image) {
        const QString stem = FileName(image);
        QString name = stem + QStringLiteral(".jpg");
        // Example: three pictures of id 7 become img_007.jpg, img_007_2.jpg and img_007_3.jpg; a
        // failed write records no name, so the next picture of that id may take it.
        for (int copy = 2; written.count(name); ++copy)
            name = QStringLiteral("%1_%2.jpg").arg(stem).arg(copy);
        const QString path = QDir(folder).filePath(name);
        std::string error;
        // Each picture is decoded again here, not taken from the view.
        if (base::WriteFileReplacing(
                ToBytes(path), library_.Decode(static_cast<std::size_t>(image)), &error))
            written.insert(name);
        else
            problems << QStringLiteral("cannot write %1: %2").arg(path, FromBytes(error));
    }
    // The count is of files written; any failure shows the problems instead.
    if (problems.isEmpty())
        SetStatus(QStringLiteral("%1 saved in %2")
                      .arg(written.size() == 1 ? QStringLiteral("1 picture")
                                               : QStringLiteral("%1 pictures").arg(written.size()))
                      .arg(folder));
    else
        SetStatus(problems.join(QStringLiteral("; ")));
}

void ImagesWindow::OpenPackets()
{
    const QStringList paths = dialogs_.openFiles(this);
    // A cancelled dialog gives an empty list, and nothing is opened.
    if (!paths.isEmpty())
        OpenPacketFiles(paths);
}

QString FrameCountText(const ssdv::ImageAssembler& assembler)
{
    // Example: 40 frames of which 36 are valid gives "40 frames, 36 valid".
    return QStringLiteral("%1 frames, %2 valid")
        .arg(assembler.Frames())
        .arg(assembler.ValidFrames());
}

} // namespace quillmoor::ui
