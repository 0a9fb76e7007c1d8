#include "Deployment.h"

#include "KestroDeployment.h"

// One translation unit, so the copy below is made after the default exists.
const QString g_defaultRemoteServiceHost = QStringLiteral(KESTRO_DEPLOYMENT_REMOTE_SERVICE_HOST);
QString g_remoteServiceHost = g_defaultRemoteServiceHost;

namespace deployment {
const char kTestModeCode[] = KESTRO_DEPLOYMENT_TEST_MODE_CODE;
static_assert(sizeof(kTestModeCode) == 6, "the test-mode code has five characters");
} // namespace deployment
