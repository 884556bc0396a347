#!/usr/bin/python3
"""Makes tiny recognition models that behave like PP-OCR's for the OCR backend's tests.

Each takes x [N, 3, 48, W] and answers [N, W/8, C] class probabilities: every 8-pixel column
strip votes for a class by its mean blue, green and red values, so a test controls the
decoded text by painting strips. Variants:
  tiny_chars.onnx        metadata `character` = "a\\nb\\nc" (classes: blank, a, b, c, space)
  tiny_fixed_batch.onnx  same, but the input's batch size is fixed at 1
  tiny_first_row.onnx    answers only the first line of any batch
  tiny_no_3d.onnx        answers a two-dimensional output only
  tiny_plain.onnx        no `character` metadata (needs an inference.yml)
  tiny_fixed_width.onnx  loads, but refuses any line not exactly 16 pixels wide at run time
"""
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

CLASSES = 5  # blank, a, b, c, space


def build(batch, first_row_only=False, no_3d=False, characters="a\nb\nc", width="W"):
    x = helper.make_tensor_value_info("x", TensorProto.FLOAT, [batch, 3, 48, width])
    nodes = [
        # mean of each 48 x 8 strip -> [N, 3, 1, W/8]
        helper.make_node("AveragePool", ["x"], ["pooled"], kernel_shape=[48, 8], strides=[48, 8]),
        helper.make_node("Squeeze", ["pooled", "axis2"], ["strips"]),           # [N, 3, T]
        helper.make_node("Transpose", ["strips"], ["steps"], perm=[0, 2, 1]),   # [N, T, 3]
        helper.make_node("MatMul", ["steps", "weights"], ["logits"]),           # [N, T, C]
        helper.make_node("Add", ["logits", "bias"], ["shifted"]),
        helper.make_node("Softmax", ["shifted"], ["probs"], axis=2),
    ]
    # Channel values are -1..1 (black..white). Blue strip -> a, green -> b, red -> c,
    # black -> blank, white -> space.
    weights = np.array(
        [
            [-4, 8, -4, -4, 2],  # blue
            [-4, -4, 8, -4, 2],  # green
            [-4, -4, -4, 8, 2],  # red
        ],
        dtype=np.float32,
    ) * 2
    bias = np.array([6, 0, 0, 0, -6], dtype=np.float32)
    inits = [
        numpy_helper.from_array(np.array([2], dtype=np.int64), "axis2"),
        numpy_helper.from_array(weights, "weights"),
        numpy_helper.from_array(bias, "bias"),
    ]
    output_name = "probs"
    outputs = []
    if first_row_only:
        inits += [
            numpy_helper.from_array(np.array([0], dtype=np.int64), "start"),
            numpy_helper.from_array(np.array([1], dtype=np.int64), "end"),
            numpy_helper.from_array(np.array([0], dtype=np.int64), "axes"),
        ]
        nodes.append(helper.make_node("Slice", ["probs", "start", "end", "axes"], ["first"]))
        output_name = "first"
    if no_3d:
        nodes.append(helper.make_node("ReduceMean", ["probs"], ["flat"], axes=[1], keepdims=0))
        outputs.append(helper.make_tensor_value_info("flat", TensorProto.FLOAT, [batch, CLASSES]))
    else:
        outputs.append(helper.make_tensor_value_info(output_name, TensorProto.FLOAT, [1 if first_row_only else batch, "T", CLASSES]))
    graph = helper.make_graph(nodes, "tiny_rec", [x], outputs, inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 8
    if characters is not None:
        entry = model.metadata_props.add()
        entry.key, entry.value = "character", characters
    onnx.checker.check_model(model)
    return model


def main():
    out = sys.argv[1]
    onnx.save(build("N"), f"{out}/tiny_chars.onnx")
    onnx.save(build(1), f"{out}/tiny_fixed_batch.onnx")
    onnx.save(build("N", first_row_only=True), f"{out}/tiny_first_row.onnx")
    onnx.save(build("N", no_3d=True), f"{out}/tiny_no_3d.onnx")
    onnx.save(build("N", characters=None), f"{out}/tiny_plain.onnx")
    onnx.save(build("N", width=16), f"{out}/tiny_fixed_width.onnx")


if __name__ == "__main__":
    main()
