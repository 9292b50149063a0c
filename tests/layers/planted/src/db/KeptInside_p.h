// A private header beside its file.
#pragma once
