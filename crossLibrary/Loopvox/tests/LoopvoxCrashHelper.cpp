// Records with libLoopvox.so until it is killed: the crash the next recording must undo.
#include "Loopvox.h"

int main()
{
    return RecordAudio();
}
