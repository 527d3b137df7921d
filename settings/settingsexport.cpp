#include "settings/settingswidget.h"

// The text report export; its body comes with the report builder.
void SettingsWidget::onClickedBtnExport()
{
}
