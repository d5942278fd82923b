// Intrusive singly linked lists whose nodes come from block pools, list
// arrays that share a node pool (_LIST_BUFFER), and sorted int key lists.
#pragma once

#include <cstdint>

#include "basic/blocked_array.h"

// A node: next pointer, then the payload (one pointer-sized word and as many
// further bytes as the pool's node size allows). Lists walked both ways keep
// a previous pointer in the payload word ({next, prev, payload ...}).
struct _LIST_NODE {
  _LIST_NODE* next;
  void* payload;
};

struct _LIST_HEAD {
  _LIST_NODE* first;
  _LIST_NODE* last;
};

// A node pool shared by list arrays; freed with its last user.
struct _LIST_BUFFER {
  int32_t users;
  int32_t node_size;
  _BLOCKED_ARRAY* pool;
  _LIST_HEAD* free_list;  // recycled nodes, pushed and popped at first
};

struct _LINKED_LIST {
  _LIST_HEAD* heads;  // count zero-filled heads
  int32_t count;
  _LIST_BUFFER* buffer;
};

// count empty lists over the given buffer (or a new one when null). A shared
// buffer must have the same node size, else a runtime error.
_LINKED_LIST* create_linked_list_with_buffer(int32_t count, int32_t node_size,
                                             _LIST_BUFFER* buffer);

// Frees the heads and the record; the buffer goes with its last user. The
// caller's pointer is not cleared. Null is a no-op.
void free_linked_list(_LINKED_LIST* list);

// A node from the buffer's free list or pool; next and the first payload word
// are null (further bytes of a recycled node keep their old contents).
_LIST_NODE* new_list_node(_LINKED_LIST* list);
_LIST_NODE* new_pool_node(_LIST_BUFFER* buffer);

void list_array_push_front(_LINKED_LIST* list, _LIST_NODE* node, int32_t i);

// Unlinks the first node of list i whose payload word equals payload and
// recycles it. No-op when absent.
void list_remove(_LINKED_LIST* list, const void* payload, int32_t i);

// For a node of list 0 linked both ways ({next, prev}): unlinks and recycles
// it. The last pointer of list 0 is not maintained.
void list_unlink_to_free(_LIST_NODE* node, _LINKED_LIST* list);

void clear_list(_LIST_HEAD* head);
void list_push_front(_LIST_NODE* node, _LIST_HEAD* head);
void list_push_back(_LIST_NODE* node, _LIST_HEAD* head);

// A node taken from a plain pool / a buffer, holding payload, prepended.
void list_push_value(_LIST_HEAD* head, void* payload, _BLOCKED_ARRAY* pool);
void list_push_front_value(_LIST_HEAD* head, void* payload,
                           _LIST_BUFFER* buffer);

// Unlinks node (found by walking from first) without recycling it.
void list_unlink(_LIST_HEAD* head, _LIST_NODE* node);

// Reverses the links in place; first becomes the old last, and last the old
// first.
void list_reverse(_LIST_HEAD* head);

// A sorted key list: a bare first-node pointer with strictly ascending keys.
// Its nodes come from list_node_pool (16-byte elements), which each owner
// creates before use and frees after.
struct _INT_KEY_NODE {
  int32_t key;
  _INT_KEY_NODE* next;
};
extern _BLOCKED_ARRAY* list_node_pool;

// Inserts key keeping ascending order; an equal key is not inserted again.
void sorted_list_insert(_INT_KEY_NODE** list, int32_t key);

// Appends to the empty destination every source key below bound, in order.
void copy_keys_below(_INT_KEY_NODE** destination, const _INT_KEY_NODE* source,
                     int32_t bound);
