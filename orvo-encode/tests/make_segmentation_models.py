#!/usr/bin/python3
"""Writes small ONNX models with the segmentation network's contract for the tests.

person.onnx: input "x" [1, 3, 192, 192]; a 1x1 convolution gives a background channel of 0
and a person channel of 2.0*r - 1.0*g + 0.5*b + 0.25; a softmax over the class axis (between
two transpositions, as opset 11 softmax works on the last axes) gives [1, 2, 192, 192].
one_class.onnx: the same convolution with only the person channel: [1, 1, 192, 192].
flat.onnx: the person model's output flattened to [1, 73728].
IR version 8, operator set 11, fixed weights: every run gives the same output.
"""
import sys

import onnx
from onnx import TensorProto, helper

WEIGHTS = [2.0, -1.0, 0.5]
BIAS = 0.25


def model(name, classes, flatten=False):
    x = helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, 3, 192, 192])
    if classes == 2:
        w = [0.0, 0.0, 0.0] + WEIGHTS
        b = [0.0, BIAS]
    else:
        w = list(WEIGHTS)
        b = [BIAS]
    nodes = [helper.make_node("Conv", ["x", "w", "b"], ["logits"], kernel_shape=[1, 1])]
    out = "logits"
    if classes == 2:
        nodes += [
            helper.make_node("Transpose", ["logits"], ["nhwc"], perm=[0, 2, 3, 1]),
            helper.make_node("Softmax", ["nhwc"], ["prob"], axis=3),
            helper.make_node("Transpose", ["prob"], ["probs"], perm=[0, 3, 1, 2]),
        ]
        out = "probs"
    shape = [1, classes, 192, 192]
    if flatten:
        nodes.append(helper.make_node("Flatten", [out], ["flat"], axis=1))
        out = "flat"
        shape = [1, classes * 192 * 192]
    y = helper.make_tensor_value_info(out, TensorProto.FLOAT, shape)
    init = [
        helper.make_tensor("w", TensorProto.FLOAT, [classes, 3, 1, 1], w),
        helper.make_tensor("b", TensorProto.FLOAT, [classes], b),
    ]
    graph = helper.make_graph(nodes, name, [x], [y], init)
    m = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)])
    m.ir_version = 8
    onnx.checker.check_model(m)
    return m


def main():
    out = sys.argv[1]
    onnx.save(model("person", 2), f"{out}/person.onnx")
    onnx.save(model("one_class", 1), f"{out}/one_class.onnx")
    onnx.save(model("flat", 2, flatten=True), f"{out}/flat.onnx")


if __name__ == "__main__":
    main()
