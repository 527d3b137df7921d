#pragma once
// The five pages of the main window under the names the window uses.
// The migration, firmware, erase and settings pages are placeholders until
// their own classes exist; each of those then replaces its line here.
#include "mainwindow/placeholderpages.h"
#include "firmware/updatewidget.h"
#include "pages/drive/drivewidget.h"
#include "settings/settingswidget.h"

using MigrationWidget = MigrationPlaceholderPage;
using EraseWidget = ErasePlaceholderPage;
