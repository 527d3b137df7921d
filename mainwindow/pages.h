#pragma once
// The five pages of the main window under the names the window uses.
#include "diskops/erasewidget.h"
#include "diskops/migrationwidget.h"
#include "firmware/updatewidget.h"
#include "pages/drive/drivewidget.h"
#include "settings/settingswidget.h"
