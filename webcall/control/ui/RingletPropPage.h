// The control's property page: a child page with one static text and nothing that edits a
// property. Its caption (what a property sheet shows on its tab) is "General".
#pragma once

#include <QWidget>

namespace ovix::webcall {

class CRingletPropPage : public QWidget {
public:
    explicit CRingletPropPage(QWidget* parent = nullptr);

    // The page's size: 250 x 62 dialog units of its 8-point font.
    static QSize PageSize();
};

}  // namespace ovix::webcall
