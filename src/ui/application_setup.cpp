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

namespace quillmoor {

void LoadUiResources()
{
    static const bool loaded = [] {
        InitQuillmoorResources();
        return true;
    }();
    (void)loaded;
}

void SetUpApplication(QApplication& application)
{
    LoadUiResources();
    QApplication::setApplicationName(QStringLiteral("Quillmoor"));
    QGuiApplication::setDesktopFileName(QStringLiteral("quillmoor"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/quillmoor/quillmoor.png")));

    QFont font(QStringList {QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
        QStringLiteral("Nimbus Sans"), QStringLiteral("Helvetica"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(8.25);
    QApplication::setFont(font);

    QPalette palette = QApplication::palette();
    for (const QPalette::ColorGroup group :
        {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, QColor(240, 240, 240));
        palette.setColor(group, QPalette::Button, QColor(240, 240, 240));
    }
    QApplication::setPalette(palette);
    (void)application;
}

} // namespace quillmoor
