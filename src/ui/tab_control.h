// SPDX-License-Identifier: ISC
#pragma once

#include <QTabWidget>

namespace quillmoor::ui {

// The tab control SSTab1: its tabs share the control's width evenly, all in one row.
class TabControl : public QTabWidget {
    Q_OBJECT
public:
    explicit TabControl(QWidget* parent = nullptr);

    // Adds a tab and returns its canvas: a layer whose origin stays at the tab control's
    // top-left corner, so widgets placed on it keep the places measured from the control.
    QWidget* AddCanvasTab(const QString& caption);
};

} // namespace quillmoor::ui
