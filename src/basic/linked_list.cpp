// Linked lists over block pools and sorted key lists.
#include "basic/linked_list.h"

#include <string>

#include "basic/allocation.h"
#include "basic/failure.h"

// Keeps singly linked lists whose nodes come from block pools, so a node is not freed singly: it
// goes back to a free list or stays until its pool is freed. List arrays draw nodes through
// new_pool_node, which reuses recycled nodes before it takes fresh ones, and several arrays may
// share one buffer by counting its users. Sorted key lists stand apart and take their nodes from
// list_node_pool, which must exist before a key is inserted.
_BLOCKED_ARRAY* list_node_pool = nullptr;

_LINKED_LIST* create_linked_list_with_buffer(int32_t count, int32_t node_size,
                                             _LIST_BUFFER* buffer) {
  QVX_CHECK(count >= 0);
  QVX_CHECK(node_size >= static_cast<int32_t>(sizeof(_LIST_NODE)));
  // A shared pool hands out nodes of one size, so another size is refused before anything is
  // allocated or the user count changes.
  if (buffer != nullptr && buffer->node_size != node_size) {
    fail_runtime_error(
        "error in create_linked_list_with_buffer: size conflict\n size = " +
        std::to_string(node_size) +
        ", buffer->size = " + std::to_string(buffer->node_size));
  }
  _LINKED_LIST* list = QVX_CALLOC(_LINKED_LIST, 1);
  list->heads = QVX_CALLOC(_LIST_HEAD, count);
  list->count = count;
  if (buffer == nullptr) {
    buffer = QVX_CALLOC(_LIST_BUFFER, 1);
    buffer->node_size = node_size;
    buffer->pool = create_blocked_array(node_size);
    buffer->free_list = QVX_CALLOC(_LIST_HEAD, 1);
  }
  buffer->users += 1;
  list->buffer = buffer;
  return list;
}

void free_linked_list(_LINKED_LIST* list) {
  if (list == nullptr) return;
  free_and_null(&list->heads);
  _LIST_BUFFER* buffer = list->buffer;
  if (buffer != nullptr) {
    // The last user takes the pool with it, and so every node drawn from it, even one still linked
    // in some list. With two users only the count drops, to 1.
    if (buffer->users <= 1) {
      free_blocked_array(&buffer->pool);
      free_and_null(&buffer->free_list);
      free_and_null(&buffer);
    } else {
      buffer->users -= 1;
    }
  }
  std::free(list);
}

_LIST_NODE* new_pool_node(_LIST_BUFFER* buffer) {
  _LIST_NODE* node = buffer->free_list->first;
  if (node != nullptr) {
    buffer->free_list->first = node->next;
  } else {
    node = static_cast<_LIST_NODE*>(blocked_array_alloc(buffer->pool, 1));
  }
  // A recycled node still carries its old link and payload, so both words are reset whichever way
  // the node came.
  node->next = nullptr;
  node->payload = nullptr;
  return node;
}

_LIST_NODE* new_list_node(_LINKED_LIST* list) {
  return new_pool_node(list->buffer);
}

static void recycle_node(_LIST_BUFFER* buffer, _LIST_NODE* node) {
  // This overwrites the node's link, so a caller must have finished with node->next before
  // recycling.
  node->next = buffer->free_list->first;
  buffer->free_list->first = node;
}

void list_array_push_front(_LINKED_LIST* list, _LIST_NODE* node, int32_t i) {
  list_push_front(node, &list->heads[i]);
}

void list_remove(_LINKED_LIST* list, const void* payload, int32_t i) {
  _LIST_HEAD* head = &list->heads[i];
  _LIST_NODE* previous = nullptr;
  for (_LIST_NODE* node = head->first; node != nullptr; node = node->next) {
    if (node->payload == payload) {
      if (previous == nullptr)
        head->first = node->next;
      else
        previous->next = node->next;
      if (head->last == node) head->last = previous;
      recycle_node(list->buffer, node);
      return;
    }
    previous = node;
  }
}

void list_unlink_to_free(_LIST_NODE* node, _LINKED_LIST* list) {
  // Doubly linked use: the payload word holds the previous node.
  _LIST_NODE* previous = static_cast<_LIST_NODE*>(node->payload);
  _LIST_NODE* next = node->next;
  if (previous != nullptr)
    previous->next = next;
  else
    list->heads[0].first = next;
  // The payload word of the next node is its back link, which must skip the removed node too.
  if (next != nullptr) next->payload = previous;
  recycle_node(list->buffer, node);
}

void clear_list(_LIST_HEAD* head) {
  head->first = nullptr;
  head->last = nullptr;
}

void list_push_front(_LIST_NODE* node, _LIST_HEAD* head) {
  node->next = head->first;
  if (head->first == nullptr) head->last = node;
  head->first = node;
}

void list_push_back(_LIST_NODE* node, _LIST_HEAD* head) {
  node->next = nullptr;
  // Emptiness is judged by first alone, so a stale last does no harm in an empty list, but a
  // non-empty one needs a correct last.
  if (head->first == nullptr)
    head->first = node;
  else
    head->last->next = node;
  head->last = node;
}

void list_push_value(_LIST_HEAD* head, void* payload, _BLOCKED_ARRAY* pool) {
  _LIST_NODE* node = static_cast<_LIST_NODE*>(blocked_array_alloc(pool, 1));
  node->payload = payload;
  list_push_front(node, head);
}

void list_push_front_value(_LIST_HEAD* head, void* payload,
                           _LIST_BUFFER* buffer) {
  _LIST_NODE* node = new_pool_node(buffer);
  node->payload = payload;
  list_push_front(node, head);
}

void list_unlink(_LIST_HEAD* head, _LIST_NODE* node) {
  _LIST_NODE* previous = nullptr;
  for (_LIST_NODE* walk = head->first; walk != nullptr; walk = walk->next) {
    if (walk == node) {
      if (previous == nullptr)
        head->first = walk->next;
      else
        previous->next = walk->next;
      if (head->last == walk) head->last = previous;
      return;
    }
    previous = walk;
  }
}

void list_reverse(_LIST_HEAD* head) {
  _LIST_NODE* reversed = nullptr;
  _LIST_NODE* node = head->first;
  head->last = node;
  while (node != nullptr) {
    _LIST_NODE* next = node->next;
    node->next = reversed;
    reversed = node;
    node = next;
  }
  head->first = reversed;
}

static _INT_KEY_NODE* new_key_node(int32_t key) {
  QVX_CHECK(list_node_pool != nullptr);
  _INT_KEY_NODE* node =
      static_cast<_INT_KEY_NODE*>(blocked_array_alloc(list_node_pool, 1));
  node->key = key;
  node->next = nullptr;
  return node;
}

void sorted_list_insert(_INT_KEY_NODE** list, int32_t key) {
  // link is the address of the pointer to change, so insertion at the front needs no special case.
  // Inserting 7 into 2, 5, 9 stops at the next field of 5, and the new node goes between 5 and 9.
  _INT_KEY_NODE** link = list;
  while (*link != nullptr && (*link)->key < key) link = &(*link)->next;
  if (*link != nullptr && (*link)->key == key) return;
  _INT_KEY_NODE* node = new_key_node(key);
  node->next = *link;
  *link = node;
}

void copy_keys_below(_INT_KEY_NODE** destination, const _INT_KEY_NODE* source,
                     int32_t bound) {
  _INT_KEY_NODE** tail = destination;
  while (*tail != nullptr) tail = &(*tail)->next;
  // The source ascends, so the copy can stop at the first key not below bound: 1, 4, 8 with bound
  // 5 gives 1, 4.
  for (; source != nullptr && source->key < bound; source = source->next) {
    *tail = new_key_node(source->key);
    tail = &(*tail)->next;
  }
}
