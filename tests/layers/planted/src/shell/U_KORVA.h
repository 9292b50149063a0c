// The target of the link planted in src/db.
#pragma once
