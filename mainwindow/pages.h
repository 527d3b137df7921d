#pragma once
// The five pages of the main window under the names the window uses.
// The firmware page is a placeholder until its own class exists; it then
// replaces its line here.
#include "diskops/erasewidget.h"
#include "diskops/migrationwidget.h"
#include "mainwindow/placeholderpages.h"
#include "pages/drive/drivewidget.h"
#include "settings/settingswidget.h"

using UpdateWidget = FirmwarePlaceholderPage;
