import type { HTMLAttributes } from "react";
import { class_names } from "./classNames";

export type CardProps = HTMLAttributes<HTMLDivElement>;

export function Card({ className, children, ...rest }: CardProps) {
  return (
    <div {...rest} className={class_names("glass card", className)}>
      {children}
    </div>
  );
}
