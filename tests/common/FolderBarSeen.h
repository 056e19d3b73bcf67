// The folder buttons of the multi-folder manager as the user meets them:
// the buttons of its folder bar, left to right, each naming its folder in
// the tool tip.
#pragma once

#include "windows/FileWorkUnit.h"

#include <QAction>
#include <QStringList>
#include <QToolBar>
#include <QToolButton>

#include <vector>

namespace testsupport {

inline std::vector<QToolButton*> FolderButtons(const TFileWorkForm& form)
{
    std::vector<QToolButton*> buttons;
    for (QAction* a : form.FolderBar->actions())
        if (auto* b = qobject_cast<QToolButton*>(form.FolderBar->widgetForAction(a)))
            if (b->objectName() == QStringLiteral("folderButton"))
                buttons.push_back(b);
    return buttons;
}

inline QStringList FolderButtonTips(const TFileWorkForm& form)
{
    QStringList tips;
    for (QToolButton* b : FolderButtons(form))
        tips << b->toolTip();
    return tips;
}

} // namespace testsupport
