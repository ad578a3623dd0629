#include "webcall/control/ui/RingletPropPage.h"

#include <QLabel>

#include "webcall/control/DialhostIds.h"
#include "webcall/control/ui/ControlWindows.h"
#include "webcall/control/ui/ModuleApplication.h"

namespace ovix::webcall {

namespace {

// Dialog units to pixels with the base units of the page's font (as PropPageWidthPixels).
int HorizontalUnits(int units) {
    return units * 3 / 2;
}
int VerticalUnits(int units) {
    return units * 13 / 8;
}

}  // namespace

CRingletPropPage::CRingletPropPage(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QString::fromUtf8(kStringPropPageCaption));
    QFont pageFont = font();
    pageFont.setPointSize(8);
    setFont(pageFont);
    setFixedSize(PageSize());
    auto* text = new QLabel(QString::fromUtf8(kPropPageText), this);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The static text's rectangle: 7,25 to 243,33 in dialog units, widened to its whole line.
    text->setGeometry(HorizontalUnits(7), VerticalUnits(25), HorizontalUnits(236),
                      VerticalUnits(16));
}

QSize CRingletPropPage::PageSize() {
    return {PropPageWidthPixels(), PropPageHeightPixels()};
}

std::unique_ptr<IControlWindow> OpenPropPageWindow() {
    if (!EnsureWidgetApplication()) {
        return nullptr;
    }
    auto* page = new CRingletPropPage;
    page->setObjectName(QStringLiteral("RingletPropPage"));
    return ShowInWindow(page);
}

}  // namespace ovix::webcall
