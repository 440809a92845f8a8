// Constant-buffer items: the record that ties each item's HAL constant-buffer resource to its place
// in the list's kernel object, and the release of a constant list's items. g575GetConstantBuffer
// itself is declared with the data-buffer manager.
#pragma once

#include <stdint.h>

struct GLDContextRec;
struct MemoryBufferList;
struct sIOClientShared;

enum : uint32_t
{
    kGLRConstantBufferBinding = 4032, // every constant-buffer binding
};

// The user data of an item's HAL constant-buffer resource.
struct GLRConstantBufferOwner
{
    uint32_t offset; // the item's byte offset in the list's object
    uint32_t zero;
    sIOClientShared* header; // the list's kernel object
};

// Deletes every item's resource (with its owner record) and surface state; the list itself stays.
void glrFreeConstantItems(GLDContextRec* context, MemoryBufferList* list);
