#pragma once
// The five pages of the main window under the names the window uses.
// The firmware and settings pages are placeholders until their own classes
// exist; each of those then replaces its line here.
#include "diskops/erasewidget.h"
#include "diskops/migrationwidget.h"
#include "mainwindow/placeholderpages.h"
#include "pages/drive/drivewidget.h"

using UpdateWidget = FirmwarePlaceholderPage;
using SettingsWidget = SettingsPlaceholderPage;
