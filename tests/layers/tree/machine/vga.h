// Stands in for a machine header beside the program's folders.
#pragma once
