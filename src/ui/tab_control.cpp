// SPDX-License-Identifier: ISC
#include "ui/tab_control.h"

#include <QEvent>
#include <QTabBar>

namespace quillmoor::ui {
namespace {

// Tabs of equal width that fill the bar, as a tabbed dialog draws them.
class EvenTabBar : public QTabBar {
public:
    explicit EvenTabBar(QWidget* parent)
        : QTabBar(parent)
    {
        setExpanding(false);
        setUsesScrollButtons(false);
        setElideMode(Qt::ElideRight);
    }

protected:
    QSize tabSizeHint(int index) const override
    {
        QSize size = QTabBar::tabSizeHint(index);
        if (const QWidget* control = parentWidget(); control && count() > 0)
            size.setWidth((control->width() - 2) / count());
        return size;
    }
};

// Keeps itself at the tab control's origin, whatever offset the page has inside it.
class TabCanvas : public QWidget {
public:
    TabCanvas(QTabWidget* control, QWidget* page)
        : QWidget(page)
        , control_(control)
    {
        // The page sits inside the control's page stack; either of them may move.
        page->installEventFilter(this);
        page->parentWidget()->installEventFilter(this);
        Align();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
            Align();
            break;
        default:
            break;
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    void Align()
    {
        move(parentWidget()->mapFrom(control_, QPoint(0, 0)));
        resize(control_->size());
    }

    QTabWidget* control_;
};

} // namespace

TabControl::TabControl(QWidget* parent)
    : QTabWidget(parent)
{
    setTabBar(new EvenTabBar(this));
}

QWidget* TabControl::AddCanvasTab(const QString& caption)
{
    auto* page = new QWidget;
    // The page shows the window's own background colour rather than the style's lighter pane.
    page->setAutoFillBackground(true);
    addTab(page, caption);
    return new TabCanvas(this, page);
}

} // namespace quillmoor::ui
