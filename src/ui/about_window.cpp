// SPDX-License-Identifier: ISC
#include "ui/about_window.h"

#include "ui/application_setup.h"
#include "ui/grid_layout.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

namespace quillmoor::ui {
namespace {

// Layout is given in twips and each coordinate is converted, so all placements scale the same way.
QRect Place(int left, int top, int width, int height)
{
    return {TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height)};
}

QLabel* AddLabel(QWidget* parent, const char* name, const QString& text, const QRect& place)
{
    // The parent owns the label through Qt's object tree, so it goes with the window.
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(place);
    return label;
}

// A blue, underlined address; it does not react to clicks.
QLabel* AddAddress(QWidget* parent, const char* name, const QString& text, int top)
{
    // Every address shares one left edge and size; only the top varies.
    QLabel* label = AddLabel(parent, name, text, Place(1080, top, 1815, 255));
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    label->setPalette(palette);
    return label;
}

} // namespace

void AboutWindow::keyPressEvent(QKeyEvent* event)
{
    // Only a bare Esc closes; Esc with a modifier and every other key go on to the base handler.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

QString AboutWindow::VersionLine()
{
    // Joined from literal parts into the single line shown centred in the version box.
    return QStringLiteral("Version ") + QStringLiteral("0.5") + QStringLiteral("    (")
        + QStringLiteral("10 Oct 2018") + QStringLiteral(")");
}

QString AboutWindow::Disclaimer()
{
    return QStringLiteral(
        "THE SOFTWARE IS PROVIDED \"AS IS\" AND THE AUTHOR DISCLAIMS ALL WARRANTIES WITH "
        "REGARD TO THIS SOFTWARE INCLUDING ALL IMPLIED WARRANTIES OF MERCHANTABILITY AND "
        "FITNESS. IN NO EVENT SHALL THE AUTHOR BE LIABLE FOR ANY SPECIAL, DIRECT, INDIRECT, OR "
        "CONSEQUENTIAL DAMAGES OR ANY DAMAGES WHATSOEVER RESULTING FROM LOSS OF USE, DATA OR "
        "PROFITS, WHETHER IN AN ACTION OF CONTRACT, NEGLIGENCE OR OTHER TORTIOUS ACTION, "
        "ARISING OUT OF OR IN CONNECTION WITH THE USE OR PERFORMANCE OF THIS SOFTWARE.");
}

AboutWindow::AboutWindow(QWidget* parent)
    : QWidget(parent,
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    // Runs before the picture below is loaded from a resource path.
    LoadUiResources();
    setObjectName(QStringLiteral("Info"));
    // The window deletes itself once closed, so a holder of its pointer must not use it
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Info"));
    setFixedSize(TwipsToPixels(8625), TwipsToPixels(5085));

    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    setPalette(white);
    // Without autofill the white Window colour would not be painted behind the children.
    setAutoFillBackground(true);

    QLabel* title
        = AddLabel(this, "Title", QStringLiteral("Quillmoor"), Place(120, 120, 3855, 375));
    // font() returns a copy, so the change is made on it and set back; the same holds for each
    // font and palette below.
    QFont titleFont = title->font();
    titleFont.setPointSizeF(13.5);
    title->setFont(titleFont);

    AddLabel(this, "Notice", QStringLiteral("Written by the Quillmoor developers"),
        Place(120, 600, 3255, 255));
    AddLabel(this, "Rights", QStringLiteral("Free software under the ISC licence"),
        Place(120, 840, 3255, 255));

    QLabel* callSign
        = AddLabel(this, "CallSign", QStringLiteral("Kestrow"), Place(120, 1080, 735, 255));
    QFont callSignFont = callSign->font();
    callSignFont.setPointSizeF(8.25);
    callSignFont.setBold(true);
    callSign->setFont(callSignFont);

    auto* versionBox = new QFrame(this);
    versionBox->setObjectName(QStringLiteral("VersionBox"));
    versionBox->setFrameShape(QFrame::Box);
    versionBox->setFrameShadow(QFrame::Sunken);
    versionBox->setGeometry(Place(120, 1440, 3495, 615));
    // The label is a child of the frame, so its place is measured from the frame's corner, not the
    // window's.
    QLabel* version = AddLabel(versionBox, "Version", VersionLine(), Place(120, 240, 3135, 255));
    version->setAlignment(Qt::AlignCenter);

    AddLabel(this, "HomepageCaption", QStringLiteral("Homepage:"), Place(120, 2280, 855, 255));
    AddAddress(this, "Homepage", QStringLiteral("quillmoor.example.org"), 2280);
    AddLabel(this, "MailCaption", QStringLiteral("e-mail:"), Place(120, 2520, 615, 255));
    AddAddress(this, "Mail", QStringLiteral("kestrow@example.org"), 2520);

    // Esc closes the window as well.
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("CloseButton"));
    close->setGeometry(Place(2520, 2880, 1095, 375));
    close->setDefault(true);
    // Clicking runs QWidget::close, which with WA_DeleteOnClose also deletes the window, as Esc
    // does.
    connect(close, &QPushButton::clicked, this, &QWidget::close);

    // An empty label that only shows the picture along the right side.
    QLabel* picture = AddLabel(this, "Picture", QString(), Place(4080, 0, 4500, 3345));
    picture->setPixmap(QPixmap(QStringLiteral(":/quillmoor/spacecraft.png")));

    QLabel* disclaimer = AddLabel(this, "Disclaimer", Disclaimer(), Place(120, 3480, 8415, 1455));
    // Word wrap spreads the long disclaimer over several lines inside its fixed box.
    disclaimer->setWordWrap(true);
    disclaimer->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    disclaimer->setFont(InterfaceFont(8.25));
    QPalette grey = disclaimer->palette();
    grey.setColor(QPalette::WindowText, QColor(128, 128, 128));
    disclaimer->setPalette(grey);
}

} // namespace quillmoor::ui
