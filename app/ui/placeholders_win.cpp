#include "app/ui/placeholders.h"

#include "app/install/install.h"
#include "app/list/manager.h"
#include "app/ui/draw.h"
#include "app/ui/mainwnd.h"
#include "app/ui/panel.h"
#include "app/ui/vault.h"
#include "engine/base/log.h"

