// SPDX-License-Identifier: ISC
#include "ui/application_setup.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QPalette>

// Resources of a static library must be registered by name, outside any namespace.
static void InitQuillmoorResources()
{
    Q_INIT_RESOURCE(quillmoor);
}

namespace quillmoor::ui {

void LoadUiResources()
{
    // A function-local static is initialised once, even across threads, so repeated calls register
    // the resources only once.
    static const bool loaded = [] {
        InitQuillmoorResources();
        return true;
    }();
    (void)loaded;
}

QFont InterfaceFont(double pointSize)
{
    // Qt tries the families in order and takes the first one installed.
    QFont font(QStringList {QLatin1String(kInterfaceFamily), QStringLiteral("Arial"),
        QStringLiteral("Helvetica"), QStringLiteral("sans-serif")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(pointSize);
    return font;
}

QFont ValueFont()
{
    // Four fifths of the width: 592488111 takes 43 pixels instead of 54, and the face stays
    // the same as the captions'.
    QFont font = InterfaceFont(8.25);
    // Stretch is a percentage of the normal width; 82 narrows the face without changing its
    // height.
    font.setStretch(82);
    return font;
}

QFont MonospaceFont(double pointSize)
{
    // Families are tried in order; the style hint and fixed pitch steer the fallback to a
    // monospace face if none is installed.
    QFont font(QStringList {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
        QStringLiteral("Consolas"), QStringLiteral("Noto Sans Mono"), QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPointSizeF(pointSize);
    return font;
}

void SetUpApplication(QApplication& application)
{
    // The resources must be registered before the ":/quillmoor" icon path below is resolved.
    LoadUiResources();
    QApplication::setApplicationName(QStringLiteral("Quillmoor"));
    QGuiApplication::setDesktopFileName(QStringLiteral("quillmoor"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/quillmoor/quillmoor.png")));

    const QFont font = InterfaceFont(8.25);
    QApplication::setFont(font);

    QPalette palette = QApplication::palette();
    // All three colour groups get the same grey, so inactive and disabled windows keep it.
    for (const QPalette::ColorGroup group :
        {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, QColor(240, 240, 240));
        palette.setColor(group, QPalette::Button, QColor(240, 240, 240));
    }
    QApplication::setPalette(palette);
    (void)application;
}

} // namespace quillmoor::ui
